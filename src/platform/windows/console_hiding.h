#pragma once
// The Win32 side of hiding console windows, with the seam the tests use to stand in for the
// Direct3D device creation.
#include <windows.h>

#include <d3d11.h>

namespace vantrel::platform::windows {

// The window-event hook's callback for EVENT_OBJECT_SHOW: hides the window when its class is the
// console's. Only the window handle is looked at.
void CALLBACK on_window_shown(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object_id, LONG child_id,
                              DWORD thread_id, DWORD time) noexcept;

// Which of the lasting or warming steps produced their object.
struct WarmUpSteps {
    bool hook_installed = false;
    bool screen_dc = false;
    bool device = false;
    bool factory = false;
};

// hide_console_windows, creating the Direct3D device through create_device.
WarmUpSteps hide_console_windows(PFN_D3D11_CREATE_DEVICE create_device) noexcept;

}  // namespace vantrel::platform::windows
