#include "shell/webview2/window_web_view.h"

#include "diagnostics.h"
#include "shell/webview2/com_callback.h"
#include "shell/webview2/environment_options.h"

namespace vantrel::shell::webview2 {
namespace {

using Stage = WebViewFailure::Stage;

// A callback that runs `body` on the object while it lives and does nothing after.
template <class... Args, class Body>
auto while_alive(const std::shared_ptr<WindowWebView*>& self, Body body) {
    return [weak = std::weak_ptr<WindowWebView*>(self), body = std::move(body)](Args... args) -> HRESULT {
        const auto alive = weak.lock();
        return alive ? body(**alive, args...) : S_OK;
    };
}

}  // namespace

WindowWebView::WindowWebView(HostWindow& window, WebViewRequest request, ViewReady on_view, FailureHandler on_failure)
    : window_(window), request_(std::move(request)), on_view_(std::move(on_view)), on_failure_(std::move(on_failure)) {}

WindowWebView::~WindowWebView() {
    window_.on_content({});
    if (controller_) controller_->Close();
}

void WindowWebView::start() {
    // Read when the browser process starts, so the view is clear from its first paint; the SDK
    // warns that the colour set through the controller comes after a white flash. Windows made
    // later in the process inherit it, and set their own colour on the controller.
    if (request_.transparent) SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"00000000");
    auto handler = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        while_alive<HRESULT, ICoreWebView2Environment*>(
            self_, [](WindowWebView& self, HRESULT result, ICoreWebView2Environment* environment) {
                return self.on_environment(result, environment);
            }));
    const HRESULT started = request_.environment(request_.user_data_folder, asset_scheme_options().Get(), handler.Get());
    if (FAILED(started)) fail(Stage::Runtime, started);
}

HRESULT WindowWebView::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        fail(Stage::Runtime, FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    // Closed while the environment was being made: nothing is left to make the view in.
    if (window_.handle() == nullptr) return S_OK;
    environment_ = environment;
    auto handler = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        while_alive<HRESULT, ICoreWebView2Controller*>(self_, [](WindowWebView& self, HRESULT made, ICoreWebView2Controller* controller) {
            return self.on_controller(made, controller);
        }));
    if (const HRESULT started = environment_->CreateCoreWebView2Controller(window_.handle(), handler.Get()); FAILED(started)) {
        fail(Stage::Controller, started);
    }
    return S_OK;
}

HRESULT WindowWebView::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    // The runtime ends a creation with E_ABORT when its window is destroyed first (closed by the
    // user, or the program ending): the window's end is already the program's news.
    if (result == E_ABORT || window_.handle() == nullptr) return S_OK;
    if (FAILED(result) || controller == nullptr) {
        fail(Stage::Controller, FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    controller_ = controller;
    if (FAILED(controller_->get_CoreWebView2(view_.ReleaseAndGetAddressOf())) || !view_) {
        fail(Stage::Controller, E_NOINTERFACE);
        return S_OK;
    }
    if (request_.transparent) {
        platform::windows::ComPtr<ICoreWebView2Controller2> with_colour;
        if (SUCCEEDED(controller_->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(with_colour.GetAddressOf())))) {
            with_colour->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
        }
    }
    // Settings apply from the next navigation: the first page already has them.
    if (const HRESULT set = apply_settings(); FAILED(set)) {
        fail(Stage::Page, set);
        return S_OK;
    }
    follow_window();
    auto ready = [weak = std::weak_ptr<WindowWebView*>(self_)](HRESULT outcome) {
        const auto alive = weak.lock();
        if (!alive) return;
        WindowWebView& self = **alive;
        if (FAILED(outcome)) {
            self.fail(Stage::Page, outcome);
        } else if (!self.failed_) {
            // A navigation the view refuses would leave the window empty for good.
            if (const HRESULT navigated = self.view_->Navigate(self.request_.start_url.c_str()); FAILED(navigated)) {
                self.fail(Stage::Page, navigated);
            }
        }
    };
    if (on_view_) {
        if (const HRESULT tied = on_view_(environment_.Get(), view_.Get(), std::move(ready)); FAILED(tied)) fail(Stage::Page, tied);
    } else {
        ready(S_OK);
    }
    return S_OK;
}

HRESULT WindowWebView::apply_settings() const {
    platform::windows::ComPtr<ICoreWebView2Settings> settings;
    if (const HRESULT got = view_->get_Settings(settings.GetAddressOf()); FAILED(got) || !settings) return FAILED(got) ? got : E_POINTER;
    // The page is an application's: no zoom keys or gestures, no status bubble, no inspector
    // outside a development build.
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(request_.dev_tools ? TRUE : FALSE);
    // The browser's own keys: print, find, and reload, which would drop a running session's page.
    platform::windows::ComPtr<ICoreWebView2Settings3> keys;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(keys.GetAddressOf())))) {
        keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    } else {
        diag::err("[shell] this web view runtime keeps its own keys (print, find, reload)");
    }
    platform::windows::ComPtr<ICoreWebView2Settings4> autofill;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings4, reinterpret_cast<void**>(autofill.GetAddressOf())))) {
        autofill->put_IsPasswordAutosaveEnabled(FALSE);
        autofill->put_IsGeneralAutofillEnabled(FALSE);
    } else {
        diag::err("[shell] this web view runtime keeps its own form and password autofill");
    }
    return S_OK;
}

void WindowWebView::follow_window() {
    const HWND handle = window_.handle();
    RECT client{};
    GetClientRect(handle, &client);
    controller_->put_Bounds(client);
    // A view starts out visible; its window may have been hidden or minimised while it was made.
    controller_->put_IsVisible(IsWindowVisible(handle) && !IsIconic(handle) ? TRUE : FALSE);
    const auto controller = controller_;
    window_.on_content({
        .resized = [controller](const RECT& area) { controller->put_Bounds(area); },
        // Where the page's dialogs and accessibility find the view on the screen.
        .moved = [controller] { controller->NotifyParentWindowPositionChanged(); },
        // A hidden page is throttled and its caches trimmed.
        .shown = [controller](bool shown) { controller->put_IsVisible(shown ? TRUE : FALSE); },
        .focused = [this] { focus(); },
    });
    if (GetFocus() == window_.handle()) focus();
}

void WindowWebView::focus() const {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WindowWebView::fail(const WebViewFailure& failure) {
    if (failed_) return;
    failed_ = true;
    if (on_failure_) on_failure_(failure);
}

}  // namespace vantrel::shell::webview2
