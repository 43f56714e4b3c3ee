#pragma once
// A web view of our own for the backend's tests, held to the contract WebView2.idl writes down:
// the environment knows only the custom schemes its options registered, and a view refuses to
// load or to serve any other; a script added for new documents is in force only once its
// completion has run; completions and events come later through the thread's loop; settings,
// focus moves, visibility, position notices and the kind of each process failure are recorded;
// a parent window destroyed while its controller is being made ends that creation with E_ABORT;
// a call from any thread but the environment's is refused; each handler's registration has a
// token of its own, and removing it lets that handler go; a message the page posted as anything
// but a string is no string to TryGetWebMessageAsString.
// The view holds the handlers the backend registers, for a test to raise events as the runtime
// would.
#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/windows/handles.h"
#include "platform/windows/text.h"
#include "support/fake_runtime_loop.h"
#include "support/web_view_stubs.h"

namespace vantrel::testing {

using platform::windows::ComPtr;
using platform::windows::to_utf8;
using platform::windows::to_wide;

inline HRESULT give(const std::string& text, LPWSTR* out) {
    const std::wstring wide = to_wide(text);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    wcscpy(*out, wide.c_str());
    return S_OK;
}

template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
    ComPtr<T> object;
    object.Attach(new T(std::forward<Args>(args)...));
    return object;
}

// A custom scheme as the environment's options registered it.
struct SchemeRegistration {
    std::string name;
    bool treat_as_secure = false;
    bool has_authority = false;
    std::vector<std::string> allowed_origins;
};

// What the runtime knows of the environment it was asked for.
struct FakeEnvironmentState {
    std::shared_ptr<FakeRuntimeLoop> loop = std::make_shared<FakeRuntimeLoop>();
    std::vector<SchemeRegistration> schemes;
    // The UI thread the environment was made on: "requests into the WebView2 must be done on that
    // thread"; a call from any other is refused.
    DWORD thread = 0;

    [[nodiscard]] bool on_its_thread() const { return thread == 0 || thread == GetCurrentThreadId(); }

    // The schemes a web view loads without any registration.
    [[nodiscard]] bool knows_scheme_of(std::string_view url) const {
        const auto colon = url.find(':');
        if (colon == std::string_view::npos) return false;
        const std::string_view scheme = url.substr(0, colon);
        for (const char* own : {"http", "https", "about", "data", "blob", "file"}) {
            if (scheme == own) return true;
        }
        for (const auto& registered : schemes) {
            if (registered.name == scheme) return true;
        }
        return false;
    }
};

// The wildcard match of AddWebResourceRequestedFilter: `*` any run of characters, `?` exactly one,
// over the whole URI without its fragment.
inline bool filter_matches(std::string_view filter, std::string_view uri) {
    if (const auto hash = uri.find('#'); hash != std::string_view::npos) uri = uri.substr(0, hash);
    if (filter.empty()) return uri.empty();
    if (filter.front() == '*') {
        for (std::size_t skip = 0; skip <= uri.size(); ++skip) {
            if (filter_matches(filter.substr(1), uri.substr(skip))) return true;
        }
        return false;
    }
    if (uri.empty()) return false;
    if (filter.front() != '?' && filter.front() != uri.front()) return false;
    return filter_matches(filter.substr(1), uri.substr(1));
}

class FakeSettings final : public platform::windows::ComObject<ICoreWebView2Settings4> {
public:
    // The SDK's documented defaults.
    struct Values {
        BOOL script = TRUE, web_messages = TRUE, script_dialogs = TRUE, status_bar = TRUE, dev_tools = TRUE,
             context_menus = TRUE, host_objects = TRUE, zoom_control = TRUE, error_page = TRUE, accelerator_keys = TRUE,
             password_autosave = FALSE, general_autofill = TRUE;
    } values;

#define VANTREL_FAKE_SETTING(Name, field)                                                    \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* out) override { return read(values.field, out); } \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                              \
        values.field = value;                                                                \
        return S_OK;                                                                         \
    }
    VANTREL_FAKE_SETTING(IsScriptEnabled, script)
    VANTREL_FAKE_SETTING(IsWebMessageEnabled, web_messages)
    VANTREL_FAKE_SETTING(AreDefaultScriptDialogsEnabled, script_dialogs)
    VANTREL_FAKE_SETTING(IsStatusBarEnabled, status_bar)
    VANTREL_FAKE_SETTING(AreDevToolsEnabled, dev_tools)
    VANTREL_FAKE_SETTING(AreDefaultContextMenusEnabled, context_menus)
    VANTREL_FAKE_SETTING(AreHostObjectsAllowed, host_objects)
    VANTREL_FAKE_SETTING(IsZoomControlEnabled, zoom_control)
    VANTREL_FAKE_SETTING(IsBuiltInErrorPageEnabled, error_page)
    VANTREL_FAKE_SETTING(AreBrowserAcceleratorKeysEnabled, accelerator_keys)
    VANTREL_FAKE_SETTING(IsPasswordAutosaveEnabled, password_autosave)
    VANTREL_FAKE_SETTING(IsGeneralAutofillEnabled, general_autofill)
#undef VANTREL_FAKE_SETTING
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override { return give("Fake", out); }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override { return S_OK; }

private:
    static HRESULT read(BOOL value, BOOL* out) {
        if (out == nullptr) return E_POINTER;
        *out = value;
        return S_OK;
    }
    [[nodiscard]] bool answers_for(REFIID id) const noexcept override {
        return IsEqualIID(id, IID_ICoreWebView2Settings) || IsEqualIID(id, IID_ICoreWebView2Settings2) ||
               IsEqualIID(id, IID_ICoreWebView2Settings3) || IsEqualIID(id, IID_ICoreWebView2Settings4);
    }
};

class FakeContentLoading final : public Unimplemented<ICoreWebView2ContentLoadingEventArgs> {};
class FakeResponse final : public Unimplemented<ICoreWebView2WebResourceResponse> {};

class FakeNavigationStarting final : public Unimplemented<ICoreWebView2NavigationStartingEventArgs> {
public:
    FakeNavigationStarting(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri_, out); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        *out = user_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancelled = cancel != FALSE;
        return S_OK;
    }
    bool cancelled = false;

private:
    std::string uri_;
    bool user_;
};

class FakeProcessFailed final : public Unimplemented<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit FakeProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        *out = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class FakeRequest final : public Unimplemented<ICoreWebView2WebResourceRequest> {
public:
    FakeRequest(std::string method, std::string uri) : method_(std::move(method)), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri_, out); }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return give(method_, out); }

private:
    std::string method_, uri_;
};


class FakeResourceRequest final : public Unimplemented<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    FakeResourceRequest(std::string method, std::string uri) : request_(make<FakeRequest>(std::move(method), std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        *out = request_.Get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        answered = response != nullptr;
        return S_OK;
    }
    bool answered = false;

private:
    ComPtr<FakeRequest> request_;
};

class FakeView final : public Unimplemented<ICoreWebView2> {
public:
    // A top-level document the view began: where from, and what was in force for it.
    struct Document {
        std::string url;
        std::vector<std::string> scripts;
        FakeSettings::Values settings;
    };

    explicit FakeView(std::shared_ptr<const FakeEnvironmentState> environment) : environment_(std::move(environment)) {}

    // Called from a thread other than the one the environment was made on: the runtime refuses.
    [[nodiscard]] bool elsewhere() const { return !environment_->on_its_thread(); }

    std::string source = "about:blank";
    std::vector<std::string> scripts_at_creation;  // asked for, whether in force yet or not
    std::vector<std::string> scripts_in_force;
    std::vector<std::string> evaluated, posted, filters, navigated, refused;
    std::vector<Document> documents;
    int reloads = 0;
    HRESULT script_failure = S_OK;    // what adding a script completes with
    HRESULT navigate_failure = S_OK;  // what Navigate answers, refusing the navigation
    ComPtr<FakeSettings> settings = make<FakeSettings>();
    std::function<void()> on_posted;  // after each answer to the page
    int removed = 0;
    ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message;
    ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation, frame_navigation;
    ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window;
    ComPtr<ICoreWebView2ContentLoadingEventHandler> content;
    ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resource;
    ComPtr<ICoreWebView2ProcessFailedEventHandler> failed;

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        if (elsewhere()) return RPC_E_WRONG_THREAD;
        *out = settings.Get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return elsewhere() ? RPC_E_WRONG_THREAD : give(source, out); }
    // The navigation starts later; the scripts and settings of the document it makes are the ones
    // in force now: a script whose completion has not run yet may miss it, and settings apply
    // from the next navigation on.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (elsewhere()) return RPC_E_WRONG_THREAD;
        if (FAILED(navigate_failure)) return navigate_failure;
        navigated.push_back(to_utf8(uri));
        start_document(navigated.back());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        if (elsewhere()) return RPC_E_WRONG_THREAD;
        ++reloads;
        start_document(source);
        return S_OK;
    }
    // "This method runs asynchronously, and you must wait for the completion handler to finish
    // before the injected script is ready to run."
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        if (elsewhere()) return RPC_E_WRONG_THREAD;
        scripts_at_creation.push_back(to_utf8(script));
        environment_->loop->later([self = ComPtr<FakeView>(this), text = scripts_at_creation.back(),
                                   handler = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(handler)] {
            if (SUCCEEDED(self->script_failure)) self->scripts_in_force.push_back(text);
            if (handler) handler->Invoke(self->script_failure, SUCCEEDED(self->script_failure) ? L"1" : nullptr);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
        if (elsewhere()) return RPC_E_WRONG_THREAD;
        evaluated.push_back(to_utf8(script));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        if (elsewhere()) return RPC_E_WRONG_THREAD;
        posted.push_back(to_utf8(text));
        if (on_posted) on_posted();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        if (elsewhere()) return RPC_E_WRONG_THREAD;
        filters.push_back(to_utf8(uri));
        return S_OK;
    }
    // Raises WebResourceRequested as the runtime would for a request of `uri`: only when a filter
    // matches, and, for a custom scheme, only when the environment registered it ("This allows
    // the WebView2 app to be able to handle WebResourceRequested event for requests with the
    // specified scheme"). The request as the handler saw it, or null when it was not raised.
    ComPtr<FakeResourceRequest> request_resource(const std::string& method, const std::string& uri) {
        if (!resource || !environment_->knows_scheme_of(uri)) return nullptr;
        for (const auto& filter : filters) {
            if (filter_matches(filter, uri)) {
                auto request = make<FakeResourceRequest>(method, uri);
                resource->Invoke(this, request.Get());
                return request;
            }
        }
        return nullptr;
    }

    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h, EventRegistrationToken* t) override { return hold(message, h, t); }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override { return hold(navigation, h, t); }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override { return hold(frame_navigation, h, t); }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h, EventRegistrationToken* t) override { return hold(new_window, h, t); }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h, EventRegistrationToken* t) override { return hold(content, h, t); }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override { return hold(resource, h, t); }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h, EventRegistrationToken* t) override { return hold(failed, h, t); }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override { return drop(message, t); }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override { return drop(navigation, t); }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override { return drop(frame_navigation, t); }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override { return drop(new_window, t); }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override { return drop(content, t); }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override { return drop(resource, t); }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override { return drop(failed, t); }

private:
    void start_document(const std::string& url) {
        environment_->loop->later([self = ComPtr<FakeView>(this), document = Document{url, scripts_in_force, settings->values}] {
            self->load(document);
        });
    }
    void load(const Document& document) {
        // A scheme the environment does not know is no page the view can show: the runtime hands
        // it to the system as an external protocol and no document begins.
        if (!environment_->knows_scheme_of(document.url)) {
            refused.push_back(document.url);
            return;
        }
        if (navigation) {
            auto starting = make<FakeNavigationStarting>(document.url, false);
            navigation->Invoke(this, starting.Get());
            if (starting->cancelled) return;
        }
        source = document.url;
        documents.push_back(document);
        if (content) content->Invoke(this, make<FakeContentLoading>().Get());
    }
    // Each registration has a token of its own; removing it lets go of that handler and of no
    // other, as the runtime does.
    template <class Handler>
    HRESULT hold(ComPtr<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
        if (elsewhere()) return RPC_E_WRONG_THREAD;
        if (handler == nullptr || token == nullptr) return E_POINTER;
        slot = handler;
        token->value = ++last_token_;
        tokens_[std::addressof(slot)] = token->value;
        return S_OK;
    }
    template <class Handler>
    HRESULT drop(ComPtr<Handler>& slot, EventRegistrationToken token) {
        if (elsewhere()) return RPC_E_WRONG_THREAD;
        ++removed;
        if (const auto held = tokens_.find(std::addressof(slot)); held != tokens_.end() && held->second == token.value) {
            slot.Reset();
            tokens_.erase(held);
        }
        return S_OK;
    }

    std::shared_ptr<const FakeEnvironmentState> environment_;
    std::int64_t last_token_ = 0;
    std::map<const void*, std::int64_t> tokens_;
};

// A message the page posted: a string, or (`as_json`) any other value, whose JSON is `text`.
class FakeMessage final : public Unimplemented<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    FakeMessage(std::string source, std::string text, bool as_json = false)
        : source_(std::move(source)), text_(std::move(text)), as_json_(as_json) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return give(source_, out); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
        return give(as_json_ ? text_ : "\"" + text_ + "\"", out);
    }
    // "If the message posted is some other kind of JavaScript type this method fails with ...
    // E_INVALIDARG".
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        if (as_json_) {
            *out = nullptr;
            return E_INVALIDARG;
        }
        return give(text_, out);
    }

private:
    std::string source_, text_;
    bool as_json_;
};

constexpr COREWEBVIEW2_COLOR kWhite{255, 255, 255, 255};

class FakeController final : public Unimplemented<ICoreWebView2Controller2> {
public:
    explicit FakeController(ComPtr<FakeView> view) : view_(std::move(view)) {}
    ~FakeController() override {
        if (hosted_ != nullptr) {
            SetWindowLongPtrW(hosted_, GWLP_USERDATA, 0);
            DestroyWindow(hosted_);
        }
    }

    COREWEBVIEW2_COLOR background = kWhite;  // the SDK's default
    std::vector<COREWEBVIEW2_COLOR> backgrounds;
    std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> focus_moves;
    std::vector<bool> visibility;
    int position_notices = 0;
    bool closed = false;
    RECT bounds{};

    // The view's own window, a child of the parent as the runtime's is; it takes the focus that
    // moves into the view.
    [[nodiscard]] HWND hosted() const { return hosted_; }

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        if (view_->elsewhere()) return RPC_E_WRONG_THREAD;
        *out = view_.Get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT area) override {
        if (view_->elsewhere()) return RPC_E_WRONG_THREAD;
        bounds = area;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
        *out = background;
        return S_OK;
    }
    // "The only supported alpha values are 0 and 255, all other values will result in E_INVALIDARG."
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
        if (view_->elsewhere()) return RPC_E_WRONG_THREAD;
        if (colour.A != 0 && colour.A != 255) return E_INVALIDARG;
        backgrounds.push_back(colour);
        background = colour;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        if (view_->elsewhere()) return RPC_E_WRONG_THREAD;
        focus_moves.push_back(reason);
        SetFocus(hosted_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override {
        *out = visibility.empty() || visibility.back();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        if (view_->elsewhere()) return RPC_E_WRONG_THREAD;
        visibility.push_back(visible != FALSE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        if (view_->elsewhere()) return RPC_E_WRONG_THREAD;
        ++position_notices;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        if (view_->elsewhere()) return RPC_E_WRONG_THREAD;
        closed = true;
        return S_OK;
    }

    // Made in `parent`: the creation completes later unless the test holds it, or ends with
    // E_ABORT if the parent goes first.
    void begin_creation(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler, FakeRuntimeLoop& loop,
                        bool hold) {
        pending_ = handler;
        hosted_ = CreateWindowExW(0, hosted_class(), L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, parent, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hosted_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        if (!hold) loop.later([self = ComPtr<FakeController>(this)] { self->complete(S_OK); });
    }
    void complete(HRESULT result) {
        if (!pending_) return;
        const auto handler = std::move(pending_);
        handler->Invoke(result, SUCCEEDED(result) ? this : nullptr);
    }

private:
    static const wchar_t* hosted_class() {
        static const ATOM atom = [] {
            WNDCLASSEXW info{};
            info.cbSize = sizeof info;
            info.lpfnWndProc = &FakeController::procedure;
            info.hInstance = GetModuleHandleW(nullptr);
            info.lpszClassName = L"VantrelFakeWebView";
            return RegisterClassExW(&info);
        }();
        (void)atom;
        return L"VantrelFakeWebView";
    }
    // "The creation will fail with E_ABORT if parentWindow is destroyed before the creation is
    // finished. If this is caused by a call to DestroyWindow, the creation completed handler will
    // be invoked before DestroyWindow returns."
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_DESTROY) {
            if (auto* self = reinterpret_cast<FakeController*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
                self->hosted_ = nullptr;
                self->complete(E_ABORT);
            }
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    ComPtr<FakeView> view_;
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> pending_;
    HWND hosted_ = nullptr;
};

class FakeEnvironment final : public Unimplemented<ICoreWebView2Environment> {
    // First, for the view made with it.
    std::shared_ptr<FakeEnvironmentState> state_ = std::make_shared<FakeEnvironmentState>();

public:
    ComPtr<FakeView> view = make<FakeView>(state_);
    ComPtr<FakeController> controller = make<FakeController>(view);
    HWND parent = nullptr;
    bool hold_controller = false;  // the creation stays pending until the test completes it
    std::string background_variable;  // WEBVIEW2_DEFAULT_BACKGROUND_COLOR as the browser process saw it
    int status = 0;
    std::string headers, body;

    [[nodiscard]] const std::vector<SchemeRegistration>& schemes() const { return state_->schemes; }
    [[nodiscard]] FakeRuntimeLoop& loop() const { return *state_->loop; }

    // What the runtime takes from the options at the environment's creation; the browser process
    // it starts inherits the process's environment variables.
    void created_with(ICoreWebView2EnvironmentOptions* options) {
        state_->thread = GetCurrentThreadId();
        state_->schemes = read_schemes(options);
        wchar_t value[64] = {};
        const DWORD length = GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", value, 64);
        background_variable = length > 0 && length < 64 ? to_utf8(value) : std::string();
        // "There is a known issue with background color where setting the color by API can still
        // leave the app with a white flicker... Setting the color via environment variable solves
        // this issue": the first colour a controller paints with.
        if (!background_variable.empty()) {
            const unsigned long argb = std::stoul(background_variable, nullptr, 16);
            controller->background = {static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8),
                                      static_cast<BYTE>(argb)};
        }
    }

    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int code, LPCWSTR, LPCWSTR header_lines,
                                                        ICoreWebView2WebResourceResponse** out) override {
        status = code;
        headers = to_utf8(header_lines);
        body.clear();
        char chunk[4096];
        ULONG read = 0;
        while (content && SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0) body.append(chunk, read);
        *out = make<FakeResponse>().Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND window,
                                                           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        parent = window;
        controller->begin_creation(window, handler, *state_->loop, hold_controller);
        return S_OK;
    }

private:
    static std::vector<SchemeRegistration> read_schemes(ICoreWebView2EnvironmentOptions* options) {
        std::vector<SchemeRegistration> schemes;
        ComPtr<ICoreWebView2EnvironmentOptions4> with_schemes;
        if (options == nullptr ||
            FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4, reinterpret_cast<void**>(with_schemes.GetAddressOf())))) {
            return schemes;
        }
        UINT32 count = 0;
        ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
        if (FAILED(with_schemes->GetCustomSchemeRegistrations(&count, &registrations))) return schemes;
        for (UINT32 i = 0; i < count; ++i) {
            ComPtr<ICoreWebView2CustomSchemeRegistration> registration;
            registration.Attach(registrations[i]);
            SchemeRegistration read;
            LPWSTR name = nullptr;
            if (SUCCEEDED(registration->get_SchemeName(&name)) && name != nullptr) read.name = to_utf8(name);
            CoTaskMemFree(name);
            BOOL flag = FALSE;
            read.treat_as_secure = SUCCEEDED(registration->get_TreatAsSecure(&flag)) && flag;
            read.has_authority = SUCCEEDED(registration->get_HasAuthorityComponent(&flag)) && flag;
            UINT32 origins = 0;
            LPWSTR* list = nullptr;
            if (SUCCEEDED(registration->GetAllowedOrigins(&origins, &list))) {
                for (UINT32 j = 0; j < origins; ++j) {
                    read.allowed_origins.push_back(to_utf8(list[j]));
                    CoTaskMemFree(list[j]);
                }
                CoTaskMemFree(list);
            }
            schemes.push_back(std::move(read));
        }
        CoTaskMemFree(registrations);
        return schemes;
    }
};

}  // namespace vantrel::testing
