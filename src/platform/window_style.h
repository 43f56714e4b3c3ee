#pragma once
// Window properties the program sets on its own window through the system, by native handle (on
// Windows an HWND).

namespace vantrel::platform {

using NativeWindow = void*;

// Keeps the window out of the taskbar and the task switcher; every other style stays as it is.
void add_tool_window_style(NativeWindow window) noexcept;

// Keeps the window out of screen captures and screen sharing. A refusal is logged and otherwise
// passed over: the window still works, it is only visible to captures.
void exclude_from_capture(NativeWindow window) noexcept;

}  // namespace vantrel::platform
