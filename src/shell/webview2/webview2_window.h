#pragma once
// One top-level window holding a WebView2 web view, tied to the shell through its page
// connection once the view exists. Lives on the UI thread only.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/backend.h"
#include "shell/embedded_assets.h"
#include "shell/webview2/host_window.h"
#include "shell/webview2/page_connection.h"
#include "shell/webview2/window_web_view.h"

namespace vantrel::shell::webview2 {

// Where every window's web view comes from and what it serves.
struct WebViewSource {
    EnvironmentFactory environment;
    std::wstring user_data_folder;
    const EmbeddedAssets* assets = nullptr;
    bool dev_tools = false;  // a development build's inspector in every view
    // How the user is told that the program cannot go on; a message box when not given.
    std::function<void(const std::string& message)> tell_user = nullptr;
};

class WebView2Window final : public WindowBackend {
public:
    // Called once, on the UI thread, when the window's web view cannot be had.
    using FailureHandler = std::function<void(HWND window, const WebViewFailure& failure)>;

    WebView2Window(const WindowSpec& window_spec, BackendHost& host, const WebViewSource& source, FailureHandler on_failure);
    WebView2Window(const WebView2Window&) = delete;
    WebView2Window& operator=(const WebView2Window&) = delete;
    ~WebView2Window() override;

    void show() override;
    void hide() override;
    void focus() override;
    [[nodiscard]] bool is_visible() const override;
    void set_size(LogicalSize size) override;
    void set_min_size(LogicalSize size) override;
    void set_outer_position(PhysicalPosition position) override;
    void set_outer_size(PhysicalSize size) override;
    [[nodiscard]] PhysicalPosition outer_position() const override;
    [[nodiscard]] PhysicalSize outer_size() const override;
    [[nodiscard]] PhysicalSize inner_size() const override;
    [[nodiscard]] double scale_factor() const override;
    ShellResult<void> start_dragging() override;
    void evaluate_script(const std::string& script) override;
    [[nodiscard]] bool has_webview() const override { return true; }
    [[nodiscard]] void* native_handle() const override { return window_.handle(); }
    void set_icon(SharedIcon icon) { window_.set_icon(std::move(icon)); }

private:
    HRESULT connect(ICoreWebView2Environment* environment, ICoreWebView2* view, WindowWebView::Ready ready);
    [[nodiscard]] POINT physical(double width, double height) const;

    std::string label_;
    std::string bridge_script_;
    BackendHost& host_;
    const EmbeddedAssets& assets_;
    HostWindow window_;
    std::unique_ptr<PageConnection> page_;
    WindowWebView web_view_;
    FailureHandler on_failure_;
    bool failed_ = false;
};

}  // namespace vantrel::shell::webview2
