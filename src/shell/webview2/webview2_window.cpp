#include "shell/webview2/webview2_window.h"

#include <algorithm>
#include <cmath>

#include "platform/window_style.h"
#include "platform/windows/text.h"

namespace vantrel::shell::webview2 {
namespace {

LONG to_pixels(double value) {
    if (!std::isfinite(value)) return 1;
    return static_cast<LONG>(std::clamp(std::round(value), 1.0, 32767.0));
}

LONG to_coordinate(std::int32_t value) { return std::clamp<std::int32_t>(value, -32768, 32767); }

RECT window_rect(HWND window) {
    RECT area{};
    if (window != nullptr) GetWindowRect(window, &area);
    return area;
}

}  // namespace

WebView2Window::WebView2Window(const WindowSpec& window_spec, BackendHost& host, const WebViewSource& source,
                               FailureHandler on_failure)
    : label_(window_spec.config->label),
      bridge_script_(window_spec.bridge_script),
      host_(host),
      assets_(*source.assets),
      window_(*window_spec.config),
      web_view_(window_,
                {source.environment, source.user_data_folder, platform::windows::to_wide(window_spec.start_url),
                 window_spec.config->transparent, source.dev_tools},
                [this](ICoreWebView2Environment* environment, ICoreWebView2* view, WindowWebView::Ready ready) {
                    return connect(environment, view, std::move(ready));
                },
                [this](const WebViewFailure& failure) {
                    failed_ = true;
                    if (on_failure_) on_failure_(window_.handle(), failure);
                }),
      on_failure_(std::move(on_failure)) {
    const WindowConfig& config = *window_spec.config;
    if (window_.handle() == nullptr) {
        const auto refused = static_cast<std::uint32_t>(HRESULT_FROM_WIN32(GetLastError()));
        failed_ = true;
        if (on_failure_) on_failure_(nullptr, {WebViewFailure::Stage::Controller, refused});
        return;
    }
    window_.on_event([this](const WindowEvent& event) { host_.on_window_event(label_, event); });
    // Kept out of captures from the moment it exists, as the window's settings ask.
    if (config.content_protected) platform::exclude_from_capture(window_.handle());
    if (config.skip_taskbar) platform::add_tool_window_style(window_.handle());
    web_view_.start();
    if (!failed_) window_.show_as_configured();
}

WebView2Window::~WebView2Window() {
    // The shell has let go of the window: its end is no event of the program's.
    window_.on_event(nullptr);
    // The connection goes before the web view's objects it holds.
    page_.reset();
}

HRESULT WebView2Window::connect(ICoreWebView2Environment* environment, ICoreWebView2* view, WindowWebView::Ready ready) {
    page_ = std::make_unique<PageConnection>(
        environment, view, label_, bridge_script_, assets_, host_,
        PageEvents{std::move(ready), [this] { web_view_.fail({WebViewFailure::Stage::BrowserEnded, 0}); }});
    return page_->status();
}

POINT WebView2Window::physical(double width, double height) const {
    const double scale = scale_factor();
    return {to_pixels(width * scale), to_pixels(height * scale)};
}

void WebView2Window::show() { ShowWindow(window_.handle(), SW_SHOW); }
void WebView2Window::hide() { ShowWindow(window_.handle(), SW_HIDE); }
void WebView2Window::focus() {
    ShowWindow(window_.handle(), SW_SHOW);
    SetForegroundWindow(window_.handle());
    // Typing goes to the page, not to the window around it.
    web_view_.focus();
}
bool WebView2Window::is_visible() const { return window_.handle() != nullptr && IsWindowVisible(window_.handle()); }

void WebView2Window::set_size(LogicalSize size) {
    // The page's sizes are of its content; a frameless window's frame is its content's edge.
    const HWND handle = window_.handle();
    if (handle == nullptr) return;
    const POINT content = physical(size.width, size.height);
    RECT frame{0, 0, content.x, content.y};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE)), GetDpiForWindow(handle));
    window_.set_outer_size({frame.right - frame.left, frame.bottom - frame.top});
}

void WebView2Window::set_min_size(LogicalSize size) {
    const double width = std::isfinite(size.width) ? std::max(size.width, 0.0) : 0;
    const double height = std::isfinite(size.height) ? std::max(size.height, 0.0) : 0;
    const double scale = scale_factor();
    window_.set_min_size({static_cast<LONG>(std::round(width * scale)), static_cast<LONG>(std::round(height * scale))});
}

void WebView2Window::set_outer_position(PhysicalPosition position) {
    SetWindowPos(window_.handle(), nullptr, to_coordinate(position.x), to_coordinate(position.y), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebView2Window::set_outer_size(PhysicalSize size) {
    window_.set_outer_size({to_pixels(size.width), to_pixels(size.height)});
}

PhysicalPosition WebView2Window::outer_position() const {
    const RECT area = window_rect(window_.handle());
    return {static_cast<std::int32_t>(area.left), static_cast<std::int32_t>(area.top)};
}

PhysicalSize WebView2Window::outer_size() const {
    const RECT area = window_rect(window_.handle());
    return {static_cast<std::int32_t>(area.right - area.left), static_cast<std::int32_t>(area.bottom - area.top)};
}

PhysicalSize WebView2Window::inner_size() const {
    RECT client{};
    if (window_.handle() != nullptr) GetClientRect(window_.handle(), &client);
    return {static_cast<std::int32_t>(client.right - client.left), static_cast<std::int32_t>(client.bottom - client.top)};
}

double WebView2Window::scale_factor() const {
    const UINT dpi = window_.handle() != nullptr ? GetDpiForWindow(window_.handle()) : 0;
    return dpi != 0 ? dpi / 96.0 : 1.0;
}

ShellResult<void> WebView2Window::start_dragging() {
    const HWND handle = window_.handle();
    if (handle == nullptr) return shell_error("the window is gone");
    // A move follows the press that asked for it; once that button is up there is nothing to drag
    // (the system's loop would otherwise wait for a press that never ends).
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if ((GetAsyncKeyState(primary) & 0x8000) == 0) return shell_error("the mouse button is no longer held");
    // The system's own move loop, as if the press were on a title bar. Posted, so that the loop
    // runs from the message loop rather than inside the task that asked for it.
    ReleaseCapture();
    POINT cursor{};
    GetCursorPos(&cursor);
    PostMessageW(handle, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
    return {};
}

void WebView2Window::evaluate_script(const std::string& script) {
    // Before the view exists there is no page to run it in.
    if (page_) page_->evaluate_script(script);
}

}  // namespace vantrel::shell::webview2
