#include "platform/windows/console_hiding.h"

#include <dxgi.h>

#include <string_view>

#include "platform/console.h"
#include "platform/windows/handles.h"

namespace vantrel::platform::windows {
namespace {

constexpr std::wstring_view CONSOLE_CLASS = L"ConsoleWindowClass";
constexpr int CLASS_NAME_UNITS = 64;

}  // namespace

void CALLBACK on_window_shown(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD) noexcept {
    if (window == nullptr) return;
    wchar_t name[CLASS_NAME_UNITS];
    const int units = GetClassNameW(window, name, CLASS_NAME_UNITS);
    if (units <= 0) return;
    // Comparing the units directly is the same test as comparing the decoded text: replacing an
    // unpaired surrogate with U+FFFD can never produce this all-ASCII name. A name of 64 units or
    // more arrives truncated to 63 and so never matches.
    if (std::wstring_view(name, static_cast<std::size_t>(units)) == CONSOLE_CLASS) ShowWindow(window, SW_HIDE);
}

WarmUpSteps hide_console_windows(PFN_D3D11_CREATE_DEVICE create_device) noexcept {
    WarmUpSteps steps;

    // Without a console (the usual case for a windowed program) this fails, and that is fine.
    FreeConsole();
    if (HWND console = GetConsoleWindow()) ShowWindow(console, SW_HIDE);

    // The hook has to last as long as the process, so its handle is never unhooked. Out of
    // context, the system calls on_window_shown on this thread during its message dispatch.
    steps.hook_installed = SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, &on_window_shown,
                                           GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT) != nullptr;

    // The first screen capture is much slower when these objects were never made before.
    steps.screen_dc = ScreenDc().valid();
    GetSystemMetrics(SM_CXSCREEN);

    if (create_device != nullptr) {
        ComPtr<ID3D11Device> device;
        const HRESULT made = create_device(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                           nullptr, 0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr, nullptr);
        steps.device = SUCCEEDED(made) && device;
    }

    {
        ComPtr<IDXGIFactory1> factory;
        const HRESULT made =
            CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.GetAddressOf()));
        steps.factory = SUCCEEDED(made) && factory;
    }

    return steps;
}

}  // namespace vantrel::platform::windows

namespace vantrel::platform {

void hide_console_windows() noexcept { windows::hide_console_windows(&D3D11CreateDevice); }

}  // namespace vantrel::platform
