#include "shell/webview2/page_connection.h"

#include <shlwapi.h>

#include <functional>
#include <string>

#include "diagnostics.h"
#include "platform/windows/text.h"
#include "shell/app.h"
#include "shell/page_message.h"
#include "shell/webview2/com_callback.h"
#include "shell/webview2/web_resource.h"

namespace vantrel::shell::webview2 {
namespace {

// A string the SDK allocated for us, freed as the SDK asks.
class SdkString {
public:
    SdkString() = default;
    SdkString(const SdkString&) = delete;
    SdkString& operator=(const SdkString&) = delete;
    ~SdkString() { CoTaskMemFree(text_); }
    LPWSTR* out() { return &text_; }
    [[nodiscard]] std::string utf8() const { return text_ ? platform::windows::to_utf8(text_) : std::string(); }

private:
    LPWSTR text_ = nullptr;
};

template <class Handler, class Args>
platform::windows::ComPtr<Handler> event_handler(REFIID iid, std::function<HRESULT(Args*)> body) {
    return make_callback<Handler, ICoreWebView2*, Args*>(iid, [body = std::move(body)](ICoreWebView2*, Args* args) {
        return args ? body(args) : S_OK;
    });
}

}  // namespace

PageConnection::PageConnection(ICoreWebView2Environment* environment, ICoreWebView2* view, std::string label,
                               const std::string& bridge_script, const EmbeddedAssets& assets, BackendHost& host, PageEvents events)
    : environment_(environment),
      view_(view),
      label_(std::move(label)),
      assets_(assets),
      host_(host),
      events_(std::move(events)),
      answers_([view = view_](const std::string& text) { view->PostWebMessageAsString(platform::windows::to_wide(text).c_str()); }) {
    if (!bridge_script.empty()) {
        keep(view_->add_WebMessageReceived(
            event_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2WebMessageReceivedEventArgs>(
                IID_ICoreWebView2WebMessageReceivedEventHandler, [this](auto* args) { return on_message(args); })
                .Get(),
            &message_token_));
    }
    keep(view_->add_NavigationStarting(
        event_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationStartingEventArgs>(
            IID_ICoreWebView2NavigationStartingEventHandler, [this](auto* args) { return on_navigation_starting(args); })
            .Get(),
        &navigation_token_));
    // A frame's load is checked as the top document's is.
    keep(view_->add_FrameNavigationStarting(
        event_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationStartingEventArgs>(
            IID_ICoreWebView2NavigationStartingEventHandler, [this](auto* args) { return on_navigation_starting(args); })
            .Get(),
        &frame_navigation_token_));
    keep(view_->add_NewWindowRequested(
        event_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventArgs>(
            IID_ICoreWebView2NewWindowRequestedEventHandler, [this](auto* args) { return on_new_window(args); })
            .Get(),
        &new_window_token_));
    keep(view_->add_ContentLoading(
        event_handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2ContentLoadingEventArgs>(
            IID_ICoreWebView2ContentLoadingEventHandler, [this](auto*) { return on_content_loading(); })
            .Get(),
        &content_token_));
    const std::wstring own_origin = platform::windows::to_wide(std::string(kAssetOrigin) + "/*");
    keep(view_->AddWebResourceRequestedFilter(own_origin.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL));
    keep(view_->add_WebResourceRequested(
        event_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2WebResourceRequestedEventArgs>(
            IID_ICoreWebView2WebResourceRequestedEventHandler, [this](auto* args) { return on_resource(args); })
            .Get(),
        &resource_token_));
    keep(view_->add_ProcessFailed(
        event_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(
            IID_ICoreWebView2ProcessFailedEventHandler, [this](auto* args) { return on_process_failed(args); })
            .Get(),
        &process_token_));
    if (bridge_script.empty()) {
        if (events_.ready) events_.ready(S_OK);
        return;
    }
    // The script counts as added only once its completion has run: the first page waits for it.
    auto added = make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [weak = std::weak_ptr<PageConnection*>(self_)](HRESULT result, LPCWSTR) {
            const auto alive = weak.lock();
            if (alive && (*alive)->events_.ready) (*alive)->events_.ready(result);
            return S_OK;
        });
    const HRESULT asked = view_->AddScriptToExecuteOnDocumentCreated(platform::windows::to_wide(bridge_script).c_str(), added.Get());
    if (FAILED(asked) && events_.ready) events_.ready(asked);
}

PageConnection::~PageConnection() {
    answers_.detach();
    view_->remove_WebMessageReceived(message_token_);
    view_->remove_NavigationStarting(navigation_token_);
    view_->remove_FrameNavigationStarting(frame_navigation_token_);
    view_->remove_NewWindowRequested(new_window_token_);
    view_->remove_ContentLoading(content_token_);
    view_->remove_WebResourceRequested(resource_token_);
    view_->remove_ProcessFailed(process_token_);
}

void PageConnection::keep(HRESULT result) {
    if (FAILED(result) && SUCCEEDED(status_)) status_ = result;
}

PageReply PageConnection::reply_to(const std::string& message) const {
    // The web view posts an answer as a message of its own, not as the reply to this one: it is
    // sent with the call's id in front, for the page's bridge to settle that call. A message
    // without a readable id has no call on the page to settle.
    const auto id = parse_page_message(message).id;
    if (!id) return [](const std::string&) {};
    return [reply = answers_.reply_for_current(), head = std::to_string(*id) + ","](const std::string& answer) {
        reply(head + answer);
    };
}

void PageConnection::evaluate_script(const std::string& script) const {
    view_->ExecuteScript(platform::windows::to_wide(script).c_str(), nullptr);
}

HRESULT PageConnection::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // The sending document's own URL, not the view's: the view may have moved on since it was sent.
    SdkString source;
    SdkString text;
    if (FAILED(args->get_Source(source.out())) || FAILED(args->TryGetWebMessageAsString(text.out()))) return S_OK;
    std::string message = text.utf8();
    host_.on_page_message({label_, source.utf8(), message, reply_to(message)});
    return S_OK;
}

HRESULT PageConnection::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    SdkString uri;
    BOOL user = FALSE;
    if (FAILED(args->get_Uri(uri.out()))) return args->put_Cancel(TRUE);
    args->get_IsUserInitiated(&user);
    NavigationRequest request{NavigationRequest::Kind::Navigation, uri.utf8(), user != FALSE};
    if (!host_.on_navigation(label_, request)) args->put_Cancel(TRUE);
    return S_OK;
}

HRESULT PageConnection::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled with no new view given: the web view opens nothing of its own.
    args->put_Handled(TRUE);
    SdkString uri;
    BOOL user = FALSE;
    if (FAILED(args->get_Uri(uri.out()))) return S_OK;
    args->get_IsUserInitiated(&user);
    host_.on_navigation(label_, {NavigationRequest::Kind::NewWindow, uri.utf8(), user != FALSE});
    return S_OK;
}

HRESULT PageConnection::on_content_loading() {
    answers_.document_started();
    SdkString source;
    if (SUCCEEDED(view_->get_Source(source.out()))) host_.on_document_committed(label_, source.utf8());
    return S_OK;
}

HRESULT PageConnection::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            // The document is gone with its process; the runtime shows an error page in a new
            // one, and the page loads again as a new document.
            diag::err("[shell] the page's process in \"" + label_ + "\" ended; loading the page again");
            host_.on_page_gone(label_);
            view_->Reload();
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            // Every view of the runtime is closed: this one can show nothing again.
            diag::err("[shell] the web view's browser process ended");
            host_.on_page_gone(label_);
            if (events_.browser_ended) events_.browser_ended();
            break;
        default:
            // A slow page, a frame's or a helper's process: the runtime recovers on its own.
            diag::err("[shell] a web view process failed (kind " + std::to_string(static_cast<int>(kind)) + "); the page goes on");
            break;
    }
    return S_OK;
}

HRESULT PageConnection::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    platform::windows::ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.GetAddressOf())) || !request) return S_OK;
    SdkString uri;
    SdkString method;
    if (FAILED(request->get_Uri(uri.out())) || FAILED(request->get_Method(method.out()))) return S_OK;
    const WebResourceAnswer answer = answer_web_resource(assets_, method.utf8(), uri.utf8());
    platform::windows::ComPtr<IStream> body;
    body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
    platform::windows::ComPtr<ICoreWebView2WebResourceResponse> response;
    if (FAILED(environment_->CreateWebResourceResponse(body.Get(), answer.status, platform::windows::to_wide(answer.reason).c_str(),
                                                       platform::windows::to_wide(answer.headers).c_str(),
                                                       response.GetAddressOf()))) {
        return S_OK;
    }
    return args->put_Response(response.Get());
}

}  // namespace vantrel::shell::webview2
