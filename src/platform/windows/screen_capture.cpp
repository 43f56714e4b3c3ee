#include "platform/windows/screen_capture.h"

#include <windows.h>

#include <mutex>

#include "platform/windows/screen_capture_dxgi.h"
#include "platform/windows/screen_capture_gdi.h"
#include "screen/capture.h"

namespace vantrel::platform::windows {

void make_process_dpi_aware() noexcept {
    static std::once_flag once;
    std::call_once(once, [] {
        // Looked up rather than linked: Windows 10 before version 1703 lacks the call.
        using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        const auto set_context = user32 == nullptr ? nullptr
                                                   : reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(
                                                         GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
        if (set_context != nullptr) {
            if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
            // Already set, by the manifest or otherwise: not ours to change.
            if (GetLastError() == ERROR_ACCESS_DENIED) return;
        }
        SetProcessDPIAware();
    });
}

}  // namespace vantrel::platform::windows

namespace vantrel::screen {

// Desktop duplication first, GDI when any of its steps fails. Both make and release everything
// they use within the call, on the calling thread.
Result<std::string> capture_primary_screen() {
    platform::windows::make_process_dpi_aware();
    platform::windows::DxgiDuplicationGrabber duplication;
    platform::windows::GdiScreenGrabber gdi;
    return capture_primary_screen(duplication, gdi);
}

}  // namespace vantrel::screen
