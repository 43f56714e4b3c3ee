#include "platform/window_style.h"

#include <windows.h>

#include <string>

#include "diagnostics.h"
#include "platform/windows/failure_text.h"

namespace vantrel::platform {

void add_tool_window_style(NativeWindow window) noexcept {
    const auto hwnd = static_cast<HWND>(window);
    if (hwnd == nullptr) return;
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style | WS_EX_TOOLWINDOW);
}

void exclude_from_capture(NativeWindow window) noexcept {
    if (SetWindowDisplayAffinity(static_cast<HWND>(window), WDA_EXCLUDEFROMCAPTURE)) return;
    const DWORD code = GetLastError();
    try {
        diag::err("[window] display affinity not set: " + windows::failure_text(code));
    } catch (...) {
        // Out of memory for one log line: the window goes on without it.
    }
}

}  // namespace vantrel::platform
