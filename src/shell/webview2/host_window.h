#pragma once
// The top-level Win32 window that holds a web view, made from the window's configuration.
#include <windows.h>

#include <functional>

#include "platform/windows/handles.h"
#include "shell/context.h"
#include "shell/types.h"
#include "shell/webview2/window_icon.h"

namespace vantrel::shell::webview2 {

inline constexpr wchar_t kHostWindowClass[] = L"VantrelWebViewHost";

struct WindowStyles {
    DWORD style = 0;
    DWORD ex_style = 0;
};

// The window styles a configuration asks for. A frameless window is a plain popup: the page draws
// its own edges and handles. Taskbar exclusion is the start-up's (the tool-window style).
WindowStyles styles_for(const WindowConfig& config);

// What the web view inside the window is told of it, on the UI thread.
struct ContentHooks {
    std::function<void(const RECT&)> resized;  // the client area, whenever its size changes
    std::function<void()> moved;                // the window moved on the screen
    std::function<void(bool)> shown;            // shown or hidden, restored or minimised
    std::function<void()> focused;              // the window took the keyboard focus
};

class HostWindow {
public:
    // Created hidden, at the configured size (logical pixels at the system's scale) and position.
    // A transparent window is composed by the system with the alpha of its own pixels, which it
    // paints fully transparent, so what the web view leaves clear shows the desktop behind.
    explicit HostWindow(const WindowConfig& config);
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Null when the system refused the window.
    [[nodiscard]] HWND handle() const { return window_.get(); }
    // Shown, and given the focus, as the configuration asks.
    void show_as_configured() const;
    // For the web view inside: its bounds, position notices, visibility and the keyboard focus.
    void on_content(ContentHooks hooks) { content_ = std::move(hooks); }
    // Called with the window's resizes, moves, activations, scale and theme changes, close
    // requests and end.
    void on_event(std::function<void(const WindowEvent&)> handler) { event_ = std::move(handler); }

    // The icon of the title bar, the taskbar and the task switcher, kept for the window's life.
    void set_icon(SharedIcon icon);
    // The smallest outer size the user can drag the window to, in physical pixels.
    void set_min_size(POINT size);
    // Resizes the window's outer frame. A size below the minimum really shrinks the window: the
    // minimum gives way for this request and comes back with the next size that meets it.
    void set_outer_size(POINT size);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void emit(WindowEventKind kind, bool focused = false) const;
    void on_dpi_changed(HWND window, UINT dpi, const RECT& suggested);

    bool visible_;
    bool focus_;
    UINT dpi_;                // of the monitor the window is on
    bool minimised_ = false;
    POINT min_size_{};        // as asked for
    POINT min_track_size_{};  // what the system is told, lowered for one smaller request
    std::function<void(const WindowEvent&)> event_;
    ContentHooks content_;
    SharedIcon icon_;  // goes after the window that shows it
    platform::windows::UniqueWindow window_;
};

}  // namespace vantrel::shell::webview2
