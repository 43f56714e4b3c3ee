// The web view backend's page side against a web view of our own: what it registers, what it
// lets through and what it answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "page_assets.h"
#include "platform/windows/text.h"
#include "shell/webview2/environment_options.h"
#include "shell/webview2/page_connection.h"
#include "support/fake_web_view.h"

namespace vantrel::shell::webview2 {
namespace {

using namespace testing;

// A navigation or a new window: where to, and whether the user asked for it.
template <class Interface>
class FakeUserRequest : public Unimplemented<Interface> {
public:
    FakeUserRequest(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri_, out); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        *out = user_;
        return S_OK;
    }

private:
    std::string uri_;
    bool user_;
};

class FakeNavigation final : public FakeUserRequest<ICoreWebView2NavigationStartingEventArgs> {
public:
    using FakeUserRequest::FakeUserRequest;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancelled = cancel != FALSE;
        return S_OK;
    }
    bool cancelled = false;
};

class FakeNewWindow final : public FakeUserRequest<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    using FakeUserRequest::FakeUserRequest;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    bool handled = false;
};

struct FakeHost final : BackendHost {
    std::vector<PageMessage> messages;
    std::vector<NavigationRequest> navigations;
    std::vector<std::string> committed;
    int gone = 0;
    bool allow = true;
    void on_page_message(const PageMessage& message) override { messages.push_back(message); }
    void on_window_event(const std::string&, const WindowEvent&) override {}
    bool on_navigation(const std::string&, const NavigationRequest& request) override {
        navigations.push_back(request);
        return allow;
    }
    void on_document_committed(const std::string&, const std::string& url) override { committed.push_back(url); }
    void on_page_gone(const std::string&) override { ++gone; }
};

// A view of an environment made with the program's options, with the connection in place.
struct Connected {
    ComPtr<FakeEnvironment> environment = [] {
        auto made = make<FakeEnvironment>();
        made->created_with(asset_scheme_options().Get());
        return made;
    }();
    ComPtr<FakeView> view = environment->view;
    FakeHost host;
    std::vector<HRESULT> ready;
    int browser_ended = 0;
    std::optional<PageConnection> connection;
    explicit Connected(std::string bridge = "/* bridge */") {
        connection.emplace(environment.Get(), view.Get(), "main", std::move(bridge), page_assets(), host,
                           PageEvents{[this](HRESULT result) { ready.push_back(result); }, [this] { ++browser_ended; }});
    }
    // The page as the runtime shows it once the bridge is in force.
    void open_page() {
        environment->loop().settle();
        view->Navigate(L"vantrel-asset://app/index.html");
        environment->loop().settle();
    }
};

TEST(PageConnection, EverythingIsInPlaceBeforeTheFirstDocument) {
    Connected page;
    EXPECT_EQ(page.connection->status(), S_OK);
    EXPECT_EQ(page.view->scripts_at_creation, std::vector<std::string>{"/* bridge */"});
    EXPECT_EQ(page.view->filters, std::vector<std::string>{"vantrel-asset://app/*"});
    EXPECT_TRUE(page.view->message && page.view->navigation && page.view->frame_navigation && page.view->new_window &&
                page.view->content && page.view->resource && page.view->failed);
    page.connection.reset();
    EXPECT_EQ(page.view->removed, 7);
    // Each removal named its own registration: the view holds none of the handlers any more.
    EXPECT_FALSE(page.view->message || page.view->navigation || page.view->frame_navigation || page.view->new_window ||
                 page.view->content || page.view->resource || page.view->failed);
}

TEST(PageConnection, ThePageMayLoadOnlyOnceTheBridgeScriptIsInForce) {
    Connected page;
    // Asked for, not yet added: the runtime completes it later.
    EXPECT_THAT(page.ready, ::testing::IsEmpty());
    EXPECT_THAT(page.view->scripts_in_force, ::testing::IsEmpty());
    page.environment->loop().settle();
    EXPECT_EQ(page.ready, std::vector<HRESULT>{S_OK});
    EXPECT_EQ(page.view->scripts_in_force, std::vector<std::string>{"/* bridge */"});

    // A script the view could not add is the start-up's failure, with its own result.
    Connected refused;
    refused.view->script_failure = E_OUTOFMEMORY;
    refused.environment->loop().settle();
    EXPECT_EQ(refused.ready, std::vector<HRESULT>{E_OUTOFMEMORY});

    // A window without the bridge has nothing to wait for.
    Connected plain("");
    EXPECT_EQ(plain.ready, std::vector<HRESULT>{S_OK});

    // A connection gone before the completion hears nothing of it.
    Connected gone;
    gone.connection.reset();
    gone.environment->loop().settle();
    EXPECT_THAT(gone.ready, ::testing::IsEmpty());
}

// A call as the page's bridge writes it.
std::string call_text(int id) { return R"({"key":"k","doc":"d","id":)" + std::to_string(id) + R"(,"cmd":"c","args":"{}"})"; }

TEST(PageConnection, MessagesNameTheirSenderAndAnswersReachOnlyIt) {
    Connected page;
    page.open_page();
    page.host.committed.clear();
    auto from_frame = make<FakeMessage>("https://frame.example/", call_text(2));
    page.view->message->Invoke(page.view.Get(), from_frame.Get());
    auto from_page = make<FakeMessage>("vantrel-asset://app/index.html", call_text(1));
    page.view->message->Invoke(page.view.Get(), from_page.Get());
    auto announcement = make<FakeMessage>("vantrel-asset://app/index.html", R"({"key":"k","doc":"d","hello":true})");
    page.view->message->Invoke(page.view.Get(), announcement.Get());
    ASSERT_EQ(page.host.messages.size(), 3U);
    EXPECT_EQ(page.host.messages[0].page_url, "https://frame.example/");
    EXPECT_EQ(page.host.messages[1].page_url, "vantrel-asset://app/index.html");
    EXPECT_EQ(page.host.messages[1].text, call_text(1));

    // Each answer names the call it settles; a message that is no call has none to settle.
    page.host.messages[1].reply("[true,1]");
    page.host.messages[2].reply("[true,0]");
    page.view->content->Invoke(page.view.Get(), make<FakeContentLoading>().Get());  // a reload: the page's next document
    page.host.messages[0].reply("[true,2]");
    EXPECT_EQ(page.view->posted, std::vector<std::string>{"1,[true,1]"});
    EXPECT_EQ(page.host.committed, std::vector<std::string>{"vantrel-asset://app/index.html"});

    const auto late = page.host.messages[1].reply;
    page.connection.reset();
    late("[true,3]");
    EXPECT_EQ(page.view->posted.size(), 1U);
}

TEST(PageConnection, AMessageThatIsNoStringIsDropped) {
    Connected page;
    page.open_page();
    // postMessage({...}) rather than a string: the view refuses it as a string.
    page.view->message->Invoke(page.view.Get(), make<FakeMessage>("vantrel-asset://app/index.html", call_text(1), true).Get());
    EXPECT_THAT(page.host.messages, ::testing::IsEmpty());
    page.view->message->Invoke(page.view.Get(), make<FakeMessage>("vantrel-asset://app/index.html", call_text(2)).Get());
    ASSERT_EQ(page.host.messages.size(), 1U);
    EXPECT_EQ(page.host.messages[0].text, call_text(2));
}

TEST(PageConnection, NavigationsTheCoreRefusesAreCancelledInTheTopDocumentAndInFrames) {
    for (const bool frame : {false, true}) {
        for (const bool allow : {true, false}) {
            SCOPED_TRACE(std::string(frame ? "frame" : "top") + (allow ? ", allowed" : ", refused"));
            Connected page;
            page.host.allow = allow;
            auto navigation = make<FakeNavigation>("https://elsewhere.example/", true);
            auto& handler = frame ? page.view->frame_navigation : page.view->navigation;
            ASSERT_TRUE(handler);
            handler->Invoke(page.view.Get(), navigation.Get());
            EXPECT_EQ(navigation->cancelled, !allow);
            ASSERT_EQ(page.host.navigations.size(), 1U);
            EXPECT_EQ(page.host.navigations[0].kind, NavigationRequest::Kind::Navigation);
            EXPECT_EQ(page.host.navigations[0].url, "https://elsewhere.example/");
            EXPECT_TRUE(page.host.navigations[0].user_link);
        }
    }
}

TEST(PageConnection, NewWindowsAreNeverOpened) {
    for (const bool allow : {true, false}) {
        Connected page;
        page.host.allow = allow;
        auto request = make<FakeNewWindow>("https://elsewhere.example/", true);
        page.view->new_window->Invoke(page.view.Get(), request.Get());
        EXPECT_TRUE(request->handled);
        ASSERT_EQ(page.host.navigations.size(), 1U);
        EXPECT_EQ(page.host.navigations[0].kind, NavigationRequest::Kind::NewWindow);
    }
}

TEST(PageConnection, TheOwnOriginIsServedFromThePage) {
    Connected page;
    const auto index = page.view->request_resource("GET", "vantrel-asset://app/index.html");
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->answered);
    EXPECT_EQ(page.environment->status, 200);
    EXPECT_EQ(page.environment->headers, "Content-Type: text/html");
    EXPECT_NE(page.environment->body.find("<html"), std::string::npos);

    const auto post = page.view->request_resource("POST", "vantrel-asset://app/index.html");
    ASSERT_TRUE(post);
    EXPECT_EQ(page.environment->status, 405);
    // Other origins are the web's, not the program's.
    EXPECT_FALSE(page.view->request_resource("GET", "https://app/index.html"));
}

TEST(PageConnection, EachKindOfProcessFailureHasItsOwnOutcome) {
    struct Case {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind;
        int gone, reloads, browser_ended;
    };
    const Case cases[] = {
        // The page's document is gone: it loads again as a new one.
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1, 1, 0},
        // Every view is closed: the window can show nothing again.
        {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1, 0, 1},
        // The runtime recovers from the rest on its own; the page keeps its document.
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 0, 0, 0},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, 0, 0, 0},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, 0, 0, 0},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED, 0, 0, 0},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, 0, 0, 0},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED, 0, 0, 0},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED, 0, 0, 0},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Connected page;
        page.open_page();
        const auto documents = page.view->documents.size();
        page.view->failed->Invoke(page.view.Get(), make<FakeProcessFailed>(c.kind).Get());
        page.environment->loop().settle();
        EXPECT_EQ(page.host.gone, c.gone);
        EXPECT_EQ(page.view->reloads, c.reloads);
        EXPECT_EQ(page.browser_ended, c.browser_ended);
        // A reload is a new document of the program's own page.
        EXPECT_EQ(page.view->documents.size(), documents + static_cast<std::size_t>(c.reloads));
        EXPECT_EQ(page.view->documents.back().url, "vantrel-asset://app/index.html");
    }
}

TEST(PageConnection, ScriptsRunInTheView) {
    Connected page;
    page.connection->evaluate_script("window.x = 1");
    EXPECT_EQ(page.view->evaluated, std::vector<std::string>{"window.x = 1"});
}

}  // namespace
}  // namespace vantrel::shell::webview2
