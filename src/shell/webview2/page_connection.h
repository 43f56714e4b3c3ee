#pragma once
// What ties a window's web view to the shell's core: the bridge script on every new document,
// page messages in and answers out (to the document that asked), the program's own origin served
// from the embedded page, the navigation policy, and the end of the page's process. UI thread only.
#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/windows/handles.h"
#include "shell/backend.h"
#include "shell/embedded_assets.h"
#include "shell/webview2/document_answers.h"

namespace vantrel::shell::webview2 {

// What the connection tells the window about its view, on the UI thread.
struct PageEvents {
    // Once: the bridge script is in force for every new document (or could not be added), so
    // the first page may load.
    std::function<void(HRESULT)> ready;
    // The runtime's browser process ended: the view is gone for good.
    std::function<void()> browser_ended;
};

class PageConnection {
public:
    // Every handler is in place before this returns; the bridge script is added for every new
    // document, in force once `events.ready` is told so.
    PageConnection(ICoreWebView2Environment* environment, ICoreWebView2* view, std::string label, const std::string& bridge_script,
                   const EmbeddedAssets& assets, BackendHost& host, PageEvents events);
    PageConnection(const PageConnection&) = delete;
    PageConnection& operator=(const PageConnection&) = delete;
    ~PageConnection();

    // The first failure of the set-up, S_OK when none.
    [[nodiscard]] HRESULT status() const { return status_; }
    void evaluate_script(const std::string& script) const;

private:
    HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    [[nodiscard]] PageReply reply_to(const std::string& message) const;
    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT on_content_loading();
    HRESULT on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    void keep(HRESULT result);

    platform::windows::ComPtr<ICoreWebView2Environment> environment_;
    platform::windows::ComPtr<ICoreWebView2> view_;
    std::string label_;
    const EmbeddedAssets& assets_;
    BackendHost& host_;
    PageEvents events_;
    DocumentAnswers answers_;
    HRESULT status_ = S_OK;
    EventRegistrationToken message_token_{}, navigation_token_{}, frame_navigation_token_{}, new_window_token_{}, content_token_{},
        resource_token_{}, process_token_{};
    // The script's completion may come after the connection is gone.
    std::shared_ptr<PageConnection*> self_ = std::make_shared<PageConnection*>(this);
};

}  // namespace vantrel::shell::webview2
