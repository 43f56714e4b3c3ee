#pragma once
// The web view that fills a host window: its environment, its controller, its settings and its
// first page, and what the view is told of its window from then on.
#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/windows/handles.h"
#include "shell/webview2/environment.h"
#include "shell/webview2/host_window.h"
#include "shell/webview2/runtime.h"

namespace vantrel::shell::webview2 {

struct WebViewRequest {
    EnvironmentFactory environment;
    std::wstring user_data_folder;
    std::wstring start_url;
    bool transparent = false;  // the page's transparent parts show what lies behind the window
    bool dev_tools = false;    // a development build's inspector
};

class WindowWebView {
public:
    // Called once on the UI thread when the web view cannot be had or is lost for good; nothing
    // is shown in the window. A window destroyed while its view is being made is no failure.
    using FailureHandler = std::function<void(const WebViewFailure&)>;
    // Answers, once and at any later time, whether the page may load now.
    using Ready = std::function<void(HRESULT)>;
    // Called once the view exists and before its first navigation, to tie it to the shell; the
    // first page loads when it calls `ready` with success. A failure it answers, or hands to
    // `ready`, is the page's failure.
    using ViewReady = std::function<HRESULT(ICoreWebView2Environment*, ICoreWebView2*, Ready ready)>;

    WindowWebView(HostWindow& window, WebViewRequest request, ViewReady on_view, FailureHandler on_failure);
    WindowWebView(const WindowWebView&) = delete;
    WindowWebView& operator=(const WindowWebView&) = delete;
    ~WindowWebView();

    // Starts making the web view; the outcome comes through the message loop. A failure of the
    // first step is reported through the failure handler before this returns.
    void start();
    // Moves the keyboard focus into the page, once there is one.
    void focus() const;
    // Ends the view for the reason given.
    void fail(const WebViewFailure& failure);

    [[nodiscard]] ICoreWebView2Controller* controller() const { return controller_.Get(); }
    [[nodiscard]] ICoreWebView2* view() const { return view_.Get(); }

private:
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    [[nodiscard]] HRESULT apply_settings() const;
    void follow_window();
    void fail(WebViewFailure::Stage stage, HRESULT result) { fail({stage, static_cast<std::uint32_t>(result)}); }

    HostWindow& window_;
    WebViewRequest request_;
    ViewReady on_view_;
    FailureHandler on_failure_;
    bool failed_ = false;
    platform::windows::ComPtr<ICoreWebView2Environment> environment_;
    platform::windows::ComPtr<ICoreWebView2Controller> controller_;
    platform::windows::ComPtr<ICoreWebView2> view_;
    // The runtime's callbacks may come after this object is gone (its window closed while the
    // view was being made): they hold this only weakly.
    std::shared_ptr<WindowWebView*> self_ = std::make_shared<WindowWebView*>(this);
};

}  // namespace vantrel::shell::webview2
