// The WebView2 backend under the shell's real core, on a UI thread of its own, with a web view of
// our own handed in through the environment seam: the bridge, events, the task queue, the loop's
// end, and the real window the operations act on and its icon.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context.h"
#include "config/embedded_config.h"
#include "page_assets.h"
#include "shell/app.h"
#include "shell/ui_thread.h"
#include "shell/webview2/webview2_backend.h"
#include "shell/webview2/window_icon.h"
#include "support/fake_web_view.h"

namespace vantrel::shell::webview2 {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using nlohmann::json;

constexpr auto kPatience = std::chrono::seconds(30);
constexpr const char* kOwnPage = "vantrel-asset://app/index.html";

// The program's configuration and page, under a command handler of the test's.
class RunningShell {
public:
    // `prepare` sets the web view up before the main window is made.
    explicit RunningShell(CommandHandler commands, const std::function<void(FakeEnvironment&)>& prepare = {}) {
        if (prepare) prepare(*environment_.Get());
        environment_->view->on_posted = [this] {
            std::lock_guard lock(mutex_);
            ++posted_;
            changed_.notify_all();
        };
        std::promise<AppHandle> started;
        auto handle = started.get_future();
        ui_ = std::thread([this, commands = std::move(commands), &started]() mutable {
            WebViewSource source{environment(), L"", &page_assets()};
            source.tell_user = [this](const std::string& message) {
                std::lock_guard lock(mutex_);
                told_.push_back(message);
            };
            auto backend = std::make_unique<WebView2ShellBackend>(std::move(source));
            backend_ = backend.get();
            AppBuilder builder;
            builder.invoke_handler(std::move(commands));
            builder.setup([&started](const AppHandle& app) -> ShellResult<void> {
                started.set_value(app);
                return {};
            });
            auto app = builder.build(build_app_context(page_assets()), std::move(backend));
            if (!app) {
                started.set_exception(std::make_exception_ptr(std::runtime_error(app.error())));
                return;
            }
            code_.set_value(app->run());
        });
        if (handle.wait_for(kPatience) != std::future_status::ready) std::abort();
        app_.emplace(handle.get());
        ended_ = code_.get_future().share();
    }
    RunningShell(const RunningShell&) = delete;
    RunningShell& operator=(const RunningShell&) = delete;
    ~RunningShell() {
        // The application is let go of on its own thread, where its windows live.
        app_.reset();
        if (ended_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) backend_->quit(0);
        ui_.join();
    }

    [[nodiscard]] const AppHandle& app() const { return *app_; }
    [[nodiscard]] WebView2ShellBackend& backend() const { return *backend_; }
    [[nodiscard]] FakeView& view() const { return *environment_->view.Get(); }
    [[nodiscard]] FakeController& controller() const { return *environment_->controller.Get(); }
    [[nodiscard]] FakeEnvironment& environment_made() const { return *environment_.Get(); }
    [[nodiscard]] const std::shared_future<int>& ended() const { return ended_; }
    // What the user was told on the way out.
    std::vector<std::string> told() {
        std::lock_guard lock(mutex_);
        return told_;
    }
    [[nodiscard]] HWND main_window() const {
        const auto handle = app().get_window("main")->native_handle();
        return handle ? static_cast<HWND>(*handle) : nullptr;
    }

    template <class F>
    auto ui(F work) {
        auto done = run_on_ui_and_wait(*backend_, std::move(work));
        if (!done) std::abort();
        return *done;
    }
    // Whether `done` holds on the UI thread within a bounded number of turns of its loop, each of
    // which runs what the web view has posted before it.
    template <class F>
    bool eventually(F done) {
        for (int turn = 0; turn < 1000; ++turn) {
            if (ui(done)) return true;
        }
        return false;
    }
    // The main window's first navigation has ended, with a document or with none.
    bool first_navigation_ended() {
        return eventually([&] { return !view().documents.empty() || !view().refused.empty(); });
    }
    // The window the web view was made in.
    [[nodiscard]] HWND web_view_parent() {
        return ui([&] { return environment_->parent; });
    }

    // The page as its bridge speaks: a document begins, announces itself, and calls.
    void begin_document(const std::string& document) {
        if (!first_navigation_ended()) std::abort();
        ui([&] {
            view().content->Invoke(&view(), make<FakeContentLoading>().Get());
            send(kOwnPage, json{{"key", key()}, {"doc", document}, {"hello", true}}.dump());
        });
    }
    void send(const std::string& source, const std::string& text) {
        ui([&] { view().message->Invoke(&view(), make<FakeMessage>(source, text).Get()); });
    }
    void call(const std::string& document, std::uint64_t id, const std::string& command, const json& args,
              const std::string& key_offered) {
        send(kOwnPage, json{{"key", key_offered}, {"doc", document}, {"id", id}, {"cmd", command}, {"args", args.dump()}}.dump());
    }
    void call(const std::string& document, std::uint64_t id, const std::string& command, const json& args = json::object()) {
        call(document, id, command, args, key());
    }
    [[nodiscard]] const std::string& key() const { return app().core().bridge_key(); }

    // What the page has been answered, once there are `count` answers or the patience ends.
    std::vector<std::string> answers(std::size_t count) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, kPatience, [&] { return posted_ >= count; });
        }
        return ui([&] { return view().posted; });
    }
    std::vector<std::string> scripts_with(const std::string& part) {
        std::vector<std::string> found;
        for (const auto& script : ui([&] { return view().evaluated; })) {
            if (script.find(part) != std::string::npos) found.push_back(script);
        }
        return found;
    }

private:
    // Made later through the loop, as the loader answers.
    EnvironmentFactory environment() {
        return [environment = environment_](const std::wstring&, ICoreWebView2EnvironmentOptions* options,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
            environment->created_with(options);
            environment->loop().later([environment, handler = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler)] {
                handler->Invoke(S_OK, environment.Get());
            });
            return S_OK;
        };
    }

    ComPtr<FakeEnvironment> environment_ = make<FakeEnvironment>();
    std::thread ui_;
    WebView2ShellBackend* backend_ = nullptr;
    std::optional<AppHandle> app_;
    std::promise<int> code_;
    std::shared_future<int> ended_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t posted_ = 0;
    std::vector<std::string> told_;
};

// The kinds of event a window has reported to its listeners so far.
class WindowEvents {
public:
    explicit WindowEvents(Window& window) {
        window.on_window_event([state = state_](const WindowEvent& event) {
            std::lock_guard lock(state->mutex);
            state->kinds.push_back(event.kind);
        });
    }
    [[nodiscard]] std::vector<WindowEventKind> kinds() const {
        std::lock_guard lock(state_->mutex);
        return state_->kinds;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<WindowEventKind> kinds;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

bool answer_ping(Invoke&& invoke) {
    if (invoke.command != "ping") return false;
    invoke.resolver.resolve("pong");
    return true;
}

TEST(WebView2Backend, TheMainWindowOpensOnThePageWithTheBridgeInPlaceATransparentBackgroundAndAnApartment) {
    RunningShell shell(&answer_ping);
    ASSERT_TRUE(shell.first_navigation_ended());
    const auto [scripts, navigated] = shell.ui([&] { return std::pair(shell.view().scripts_at_creation, shell.view().navigated); });
    ASSERT_EQ(scripts.size(), 1U);
    EXPECT_THAT(scripts[0], HasSubstr(shell.key()));
    EXPECT_EQ(navigated, std::vector<std::string>{kOwnPage});
    const auto backgrounds = shell.ui([&] { return shell.controller().backgrounds; });
    ASSERT_EQ(backgrounds.size(), 1U);
    EXPECT_EQ(backgrounds[0].A, 0);
    // WebView2 runs only in a single-threaded apartment.
    const auto apartment = shell.ui([] {
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) ? type : APTTYPE_CURRENT;
    });
    EXPECT_TRUE(apartment == APTTYPE_STA || apartment == APTTYPE_MAINSTA) << apartment;
}

TEST(WebView2Backend, ThePageLoadsFromTheProgramsOwnSchemeRegisteredAsSecure) {
    RunningShell shell(&answer_ping);
    ASSERT_TRUE(shell.first_navigation_ended());
    const auto [documents, refused] = shell.ui([&] { return std::pair(shell.view().documents, shell.view().refused); });
    EXPECT_THAT(refused, ::testing::IsEmpty());
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(documents[0].url, kOwnPage);
    // A secure context (randomUUID, the clipboard) whose origin is the one the bridge answers;
    // the page's module scripts are requested with that origin.
    const auto schemes = shell.ui([&] { return shell.environment_made().schemes(); });
    ASSERT_EQ(schemes.size(), 1U);
    EXPECT_EQ(schemes[0].name, "vantrel-asset");
    EXPECT_TRUE(schemes[0].treat_as_secure);
    EXPECT_TRUE(schemes[0].has_authority);
    EXPECT_EQ(schemes[0].allowed_origins, std::vector<std::string>{"vantrel-asset://app"});
    const auto served = shell.ui([&] {
        const auto request = shell.view().request_resource("GET", "vantrel-asset://app/index.html");
        return request && request->answered ? shell.environment_made().status : 0;
    });
    EXPECT_EQ(served, 200);
}

TEST(WebView2Backend, TheFirstDocumentStartsWithTheBridgeInForce) {
    RunningShell shell(&answer_ping);
    ASSERT_TRUE(shell.first_navigation_ended());
    const auto documents = shell.ui([&] { return shell.view().documents; });
    ASSERT_EQ(documents.size(), 1U);
    ASSERT_EQ(documents[0].scripts.size(), 1U);
    EXPECT_THAT(documents[0].scripts[0], HasSubstr(shell.key()));
}

TEST(WebView2Backend, TheWebViewsSettingsMatchTheConfigurationFromTheFirstDocument) {
    RunningShell shell(&answer_ping);
    ASSERT_TRUE(shell.first_navigation_ended());
    const auto documents = shell.ui([&] { return shell.view().documents; });
    ASSERT_EQ(documents.size(), 1U);
    const auto& settings = documents[0].settings;
    EXPECT_FALSE(settings.zoom_control);
    EXPECT_FALSE(settings.dev_tools);  // not a development build
    EXPECT_FALSE(settings.status_bar);
    EXPECT_FALSE(settings.accelerator_keys);  // print, find and a reload that would drop a session
    EXPECT_FALSE(settings.password_autosave);
    EXPECT_FALSE(settings.general_autofill);
    // What the page needs stays on.
    EXPECT_TRUE(settings.script);
    EXPECT_TRUE(settings.web_messages);
}

TEST(WebView2Backend, TheKeyboardGoesIntoThePageOnActivationOnFocusAndOnSetFocus) {
    RunningShell shell(&answer_ping);
    ASSERT_TRUE(shell.first_navigation_ended());
    const auto window = shell.app().get_window("main");
    ASSERT_TRUE(window);
    const auto hwnd = static_cast<HWND>(*window->native_handle());
    const auto moves = [&] { return shell.ui([&] { return shell.controller().focus_moves.size(); }); };
    const auto page_has_focus = [&] { return shell.ui([&] { return GetFocus() == shell.controller().hosted(); }); };

    // The host window taking the focus (as activation gives it) hands it on.
    const auto before_set_focus = moves();
    shell.ui([&] { return SetFocus(hwnd); });
    EXPECT_GT(moves(), before_set_focus);
    EXPECT_TRUE(page_has_focus());

    shell.ui([&] { return SetFocus(nullptr); });
    const auto before_activation = moves();
    shell.ui([&] { return SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0); });
    EXPECT_GT(moves(), before_activation);

    shell.ui([&] { return SetFocus(nullptr); });
    const auto before_focus = moves();
    ASSERT_TRUE(window->set_focus());
    EXPECT_GT(moves(), before_focus);
    EXPECT_TRUE(page_has_focus());
    const auto reasons = shell.ui([&] { return shell.controller().focus_moves; });
    EXPECT_THAT(reasons, ::testing::Each(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
}

TEST(WebView2Backend, AWindowThatIsTransparentIsClearFromItsFirstPaint) {
    RunningShell shell(&answer_ping);
    ASSERT_TRUE(shell.first_navigation_ended());
    // What the browser process starts with, before any colour is set on the controller.
    EXPECT_EQ(shell.ui([&] { return shell.environment_made().background_variable; }), "00000000");
    const HWND hwnd = shell.main_window();
    ASSERT_NE(hwnd, nullptr);
    // The window paints black, which the system composes as clear, and has no brush of its own.
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND), 0);
    const auto painted = shell.ui([&] {
        BITMAPINFO format{};
        format.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HDC surface = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(surface, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ before = SelectObject(surface, bitmap);
        std::fill_n(static_cast<std::uint32_t*>(bits), 16, 0xFFFFFFFFU);
        const LRESULT erased = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(surface), 0);
        GdiFlush();
        const std::uint32_t pixel = static_cast<std::uint32_t*>(bits)[5];
        SelectObject(surface, before);
        DeleteObject(bitmap);
        DeleteDC(surface);
        return std::pair(erased, pixel);
    });
    EXPECT_NE(painted.first, 0);
    EXPECT_EQ(painted.second, 0U);
}

TEST(WebView2Backend, ADpiChangeTakesTheSuggestedFrameScalesTheMinimumAndIsAnEvent) {
    RunningShell shell(&answer_ping);
    const auto window = shell.app().get_window("main");
    const WindowEvents events(*window);
    const HWND hwnd = shell.main_window();
    const auto [before, frame, after] = shell.ui([&] {
        MINMAXINFO limits{};
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        const POINT old_minimum = limits.ptMinTrackSize;
        const UINT doubled = GetDpiForSystem() * 2;
        RECT suggested{100, 50, 100 + 900, 50 + 800};
        SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(doubled, doubled), reinterpret_cast<LPARAM>(&suggested));
        RECT now{};
        GetWindowRect(hwnd, &now);
        limits = {};
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        return std::tuple(old_minimum, now, limits.ptMinTrackSize);
    });
    EXPECT_EQ(std::tuple(frame.left, frame.top, frame.right, frame.bottom), std::tuple(LONG{100}, LONG{50}, LONG{1000}, LONG{850}));
    EXPECT_EQ(std::pair(after.x, after.y), std::pair(before.x * 2, before.y * 2));
    (void)shell.ui([] { return 0; });
    EXPECT_THAT(events.kinds(), ::testing::Contains(WindowEventKind::ScaleFactorChanged));
}

TEST(WebView2Backend, TheWebViewIsToldOfMovesHidingAndMinimisingAndThemeChangesAreEvents) {
    RunningShell shell(&answer_ping);
    ASSERT_TRUE(shell.first_navigation_ended());
    const auto window = shell.app().get_window("main");
    const WindowEvents events(*window);
    const HWND hwnd = shell.main_window();
    const auto notices = [&] { return shell.ui([&] { return shell.controller().position_notices; }); };
    const auto visible = [&] {
        return shell.ui([&] {
            const auto& seen = shell.controller().visibility;
            return seen.empty() ? std::optional<bool>() : std::optional<bool>(seen.back());
        });
    };

    const int moved_before = notices();
    ASSERT_TRUE(window->set_position({130, 90}));
    EXPECT_GT(notices(), moved_before);

    ASSERT_TRUE(window->hide());
    EXPECT_EQ(visible(), false);
    ASSERT_TRUE(window->show());
    EXPECT_EQ(visible(), true);
    shell.ui([&] { return ShowWindow(hwnd, SW_MINIMIZE); });
    EXPECT_EQ(visible(), false);
    shell.ui([&] { return ShowWindow(hwnd, SW_RESTORE); });
    EXPECT_EQ(visible(), true);

    // The apps' light or dark setting; other settings are no theme.
    const auto themes = [&] {
        (void)shell.ui([] { return 0; });
        const auto kinds = events.kinds();
        return std::count(kinds.begin(), kinds.end(), WindowEventKind::ThemeChanged);
    };
    shell.ui([&] { return SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl")); });
    EXPECT_EQ(themes(), 0);
    shell.ui([&] { return SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet")); });
    EXPECT_EQ(themes(), 1);
}

// The primary button pressed or let go, as the user's hand would.
void press_primary(bool down) {
    INPUT press{};
    press.type = INPUT_MOUSE;
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    press.mi.dwFlags = down ? (swapped ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN) : (swapped ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
    SendInput(1, &press, sizeof press);
}

TEST(WebView2Backend, ADragStartsOnlyWhileTheButtonIsHeldAndFromTheLoopNotInsideATask) {
    RunningShell shell(&answer_ping);
    const auto window = shell.app().get_window("main");
    const HWND hwnd = shell.main_window();
    // In a task, as a page's call runs: the move is left for the loop, never begun inside it.
    // The press is made in the same task, before the display's own pointer state comes back in.
    const auto drag = [&](bool held) {
        return shell.ui([&] {
            if (held) press_primary(true);
            const bool started = window->start_dragging().has_value();
            MSG queued{};
            const bool posted = PeekMessageW(&queued, hwnd, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE) != FALSE;
            press_primary(false);
            return std::pair(started, posted && queued.wParam == HTCAPTION);
        });
    };
    EXPECT_EQ(drag(false), std::pair(false, false));
    EXPECT_EQ(drag(true), std::pair(true, true));
}

TEST(WebView2Backend, TasksKeepTheirOrderWhileATaskRunsAModalLoop) {
    RunningShell shell(&answer_ping);
    std::vector<std::string> ran;  // UI thread only
    bool later_ran = false;
    std::promise<void> done;
    shell.ui([&] {
        // One batch: the first task runs a loop of its own, as a message box or a move does.
        shell.backend().post([&] {
            ran.push_back("modal begins");
            shell.backend().post([&] {
                ran.push_back("posted later");
                later_ran = true;
            });
            MSG message;
            while (!later_ran && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
            ran.push_back("modal ends");
        });
        shell.backend().post([&] { ran.push_back("second"); });
        shell.backend().post([&] { ran.push_back("third"); });
        shell.backend().post([&] { done.set_value(); });
        return 0;
    });
    ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(shell.ui([&] { return ran; }),
              (std::vector<std::string>{"modal begins", "second", "third", "posted later", "modal ends"}));
}

TEST(WebView2Backend, AWindowClosedWhileItsWebViewIsMadeIsNoFailure) {
    RunningShell shell(&answer_ping, [](FakeEnvironment& environment) { environment.hold_controller = true; });
    ASSERT_TRUE(shell.eventually([&] { return shell.environment_made().parent != nullptr; }));
    // As Alt+F4 does; the runtime ends the pending creation with E_ABORT before the window is gone.
    shell.ui([&] { return DestroyWindow(shell.main_window()); });
    ASSERT_EQ(shell.ended().wait_for(kPatience), std::future_status::ready);
    EXPECT_NE(shell.ended().get(), 101);
    EXPECT_THAT(shell.told(), ::testing::IsEmpty());
}

// The start-up ended for want of a page, and the user was told once, with the view's own result.
void expect_page_failure_told(RunningShell& shell, const std::string& result) {
    ASSERT_EQ(shell.ended().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(shell.ended().get(), 101);
    const auto told = shell.told();
    ASSERT_EQ(told.size(), 1U);
    EXPECT_THAT(told[0], HasSubstr("page could not be prepared"));
    EXPECT_THAT(told[0], HasSubstr(result));
}

TEST(WebView2Backend, ABridgeScriptTheViewCannotAddEndsTheStartUpWithItsMessage) {
    RunningShell shell(&answer_ping, [](FakeEnvironment& environment) { environment.view->script_failure = E_OUTOFMEMORY; });
    expect_page_failure_told(shell, "0x8007000E");
    // The page never loaded without its bridge.
    EXPECT_THAT(shell.environment_made().view->documents, ::testing::IsEmpty());
}

TEST(WebView2Backend, AFirstPageTheViewRefusesEndsTheStartUpWithItsMessage) {
    RunningShell shell(&answer_ping, [](FakeEnvironment& environment) { environment.view->navigate_failure = E_INVALIDARG; });
    expect_page_failure_told(shell, "0x80070057");
}

// The view starts out visible: a window hidden or minimised while its view was made says so.
TEST(WebView2Backend, AWindowHiddenOrMinimisedWhileItsWebViewIsMadeHasAHiddenView) {
    for (const int command : {SW_HIDE, SW_MINIMIZE}) {
        SCOPED_TRACE(command == SW_HIDE ? "hidden" : "minimised");
        RunningShell shell(&answer_ping, [](FakeEnvironment& environment) { environment.hold_controller = true; });
        ASSERT_TRUE(shell.eventually([&] { return shell.environment_made().parent != nullptr; }));
        shell.ui([&] { return ShowWindow(shell.main_window(), command); });
        shell.ui([&] {
            shell.controller().complete(S_OK);
            return 0;
        });
        ASSERT_TRUE(shell.first_navigation_ended());
        EXPECT_EQ(shell.ui([&] { return shell.controller().visibility; }), std::vector<bool>{false});
    }
}

TEST(WebView2Backend, TheBrowserProcessEndingEndsTheProgramWithAMessage) {
    RunningShell shell(&answer_ping);
    ASSERT_TRUE(shell.first_navigation_ended());
    shell.ui([&] {
        return shell.view().failed->Invoke(&shell.view(), make<FakeProcessFailed>(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED).Get());
    });
    ASSERT_EQ(shell.ended().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(shell.ended().get(), 101);
    const auto told = shell.told();
    ASSERT_EQ(told.size(), 1U);
    EXPECT_THAT(told[0], HasSubstr("browser process ended"));
}

TEST(WebView2Backend, AKeyedCallFromThePageIsAnsweredToItsDocumentOnly) {
    std::promise<InvokeResolver> held;
    RunningShell shell([&held](Invoke&& invoke) {
        if (invoke.command == "hold") {
            held.set_value(invoke.resolver);
            return true;
        }
        return answer_ping(std::move(invoke));
    });
    shell.begin_document("doc-1");
    shell.call("doc-1", 1, "ping");
    EXPECT_EQ(shell.answers(1), std::vector<std::string>{R"(1,[true,"pong"])"});

    // An answer that comes after its document has gone reaches nothing.
    shell.call("doc-1", 2, "hold");
    auto resolver = held.get_future();
    ASSERT_EQ(resolver.wait_for(kPatience), std::future_status::ready);
    shell.begin_document("doc-2");
    resolver.get().resolve("late");
    shell.call("doc-2", 3, "ping");
    EXPECT_EQ(shell.answers(2), (std::vector<std::string>{R"(1,[true,"pong"])", R"(3,[true,"pong"])"}));
}

TEST(WebView2Backend, AForeignPageOrAWrongKeyGetsNothing) {
    std::atomic<int> calls{0};
    RunningShell shell([&calls](Invoke&& invoke) {
        ++calls;
        return answer_ping(std::move(invoke));
    });
    shell.begin_document("doc-1");
    const std::string wrong_key(shell.key().size(), '0');
    shell.send("https://elsewhere.example/", json{{"key", shell.key()}, {"doc", "doc-1"}, {"id", 1}, {"cmd", "ping"}, {"args", "{}"}}.dump());
    shell.call("doc-1", 2, "ping", json::object(), wrong_key);
    shell.call("doc-1", 3, "ping", json::object(), "");
    // A keyed call after them is answered, so theirs would have come first.
    shell.call("doc-1", 4, "ping");
    EXPECT_EQ(shell.answers(1), std::vector<std::string>{R"(4,[true,"pong"])"});
    EXPECT_EQ(calls.load(), 1);
}

TEST(WebView2Backend, AnEventReachesEachListeningDocumentOnce) {
    RunningShell shell(&answer_ping);
    shell.begin_document("doc-1");
    shell.call("doc-1", 1, "plugin:event|listen", json{{"event", "transcript"}, {"handler", 5}});
    ASSERT_EQ(shell.answers(1).size(), 1U);
    shell.app().emit("transcript", json{{"text", "first"}});
    shell.begin_document("doc-2");  // a reload: doc-1's listener goes with it
    shell.app().emit("transcript", json{{"text", "unheard"}});
    shell.call("doc-2", 2, "plugin:event|listen", json{{"event", "transcript"}, {"handler", 6}});
    ASSERT_EQ(shell.answers(2).size(), 2U);
    shell.app().emit("transcript", json{{"text", "second"}});

    const auto delivered = shell.scripts_with("__deliver(");
    ASSERT_EQ(delivered.size(), 2U);
    EXPECT_THAT(delivered[0], HasSubstr("first"));
    EXPECT_THAT(delivered[1], HasSubstr("second"));
}

TEST(WebView2Backend, PostedTasksRunInOrderOnTheUiThread) {
    RunningShell shell(&answer_ping);
    std::mutex ran_mutex;
    std::vector<int> ran;
    bool all_on_ui = true;
    std::promise<void> done;
    std::thread poster([&] {
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(shell.backend().post([&, i] {
                std::lock_guard lock(ran_mutex);
                ran.push_back(i);
                all_on_ui = all_on_ui && shell.backend().is_ui_thread();
            }));
        }
        shell.backend().post([&] { done.set_value(); });
    });
    poster.join();
    ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
    std::lock_guard lock(ran_mutex);
    ASSERT_EQ(ran.size(), 200U);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(ran[i], i);
    EXPECT_TRUE(all_on_ui);
    EXPECT_FALSE(shell.backend().is_ui_thread());
}

TEST(WebView2Backend, QuitFromAnotherThreadEndsTheLoopWithItsCode) {
    RunningShell shell(&answer_ping);
    std::thread([&] { shell.backend().quit(7); }).join();
    ASSERT_EQ(shell.ended().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(shell.ended().get(), 7);
    EXPECT_FALSE(shell.backend().post([] {}));
}

TEST(WebView2Backend, WindowOperationsActOnTheRealWindow) {
    RunningShell shell(&answer_ping);
    const auto window = shell.app().get_window("main");
    ASSERT_TRUE(window);
    const WindowEvents events(*window);
    const auto handle = window->native_handle();
    ASSERT_TRUE(handle && *handle != nullptr);
    const auto hwnd = static_cast<HWND>(*handle);
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    EXPECT_EQ(ex_style & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW), DWORD{WS_EX_TOPMOST | WS_EX_TOOLWINDOW});
    EXPECT_NE(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & WS_POPUP, 0U);
    EXPECT_EQ(shell.web_view_parent(), hwnd);

    ASSERT_TRUE(window->hide());
    EXPECT_EQ(window->is_visible(), ShellResult<bool>(false));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    ASSERT_TRUE(window->show());
    EXPECT_EQ(window->is_visible(), ShellResult<bool>(true));
    EXPECT_TRUE(IsWindowVisible(hwnd));

    ASSERT_TRUE(window->set_position({120, 80}));
    ASSERT_TRUE(window->set_outer_size({500, 400}));
    // Queries come after the operations asked for before them.
    const auto position = window->outer_position();
    const auto size = window->outer_size();
    ASSERT_TRUE(position && size);
    EXPECT_EQ(std::pair(position->x, position->y), std::pair(120, 80));
    EXPECT_EQ(std::pair(size->width, size->height), std::pair(500, 400));
    RECT area{};
    GetWindowRect(hwnd, &area);
    EXPECT_EQ(std::pair(area.left, area.top), std::pair(LONG{120}, LONG{80}));
    EXPECT_EQ(std::pair(area.right - area.left, area.bottom - area.top), std::pair(LONG{500}, LONG{400}));
    // The web view fills the window.
    const RECT bounds = shell.ui([&] { return shell.controller().bounds; });
    const auto inner = window->inner_size();
    ASSERT_TRUE(inner);
    EXPECT_EQ(bounds.right - bounds.left, inner->width);
    EXPECT_EQ(bounds.bottom - bounds.top, inner->height);

    // Below the configured minimum (440 x 360) the window still shrinks, as the page's bubble needs.
    const auto scale = window->scale_factor();
    ASSERT_TRUE(scale);
    ASSERT_TRUE(window->set_size({200, 150}));
    const auto shrunk = window->inner_size();
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(std::pair(shrunk->width, shrunk->height),
              std::pair(static_cast<std::int32_t>(200 * *scale), static_cast<std::int32_t>(150 * *scale)));

    (void)shell.ui([] { return 0; });
    EXPECT_THAT(events.kinds(), ::testing::Contains(WindowEventKind::Moved));
    EXPECT_THAT(events.kinds(), ::testing::Contains(WindowEventKind::Resized));
}

// The width and height in a PNG's header, its first chunk.
std::pair<LONG, LONG> png_size(std::span<const std::uint8_t> png) {
    const auto big_endian = [&](std::size_t at) {
        return static_cast<LONG>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    };
    return {big_endian(16), big_endian(20)};
}

// The colour image of an icon; GetIconInfo's copies of its bitmaps are the caller's to delete.
class IconImage {
public:
    explicit IconImage(HICON icon) {
        if (icon != nullptr && GetIconInfo(icon, &info_) && info_.hbmColor != nullptr) {
            GetObjectW(info_.hbmColor, sizeof bitmap_, &bitmap_);
        }
    }
    IconImage(const IconImage&) = delete;
    IconImage& operator=(const IconImage&) = delete;
    ~IconImage() {
        if (info_.hbmColor != nullptr) DeleteObject(info_.hbmColor);
        if (info_.hbmMask != nullptr) DeleteObject(info_.hbmMask);
    }
    [[nodiscard]] std::pair<LONG, LONG> size() const { return {bitmap_.bmWidth, bitmap_.bmHeight}; }
    [[nodiscard]] WORD bits_per_pixel() const { return bitmap_.bmBitsPixel; }

private:
    ICONINFO info_{};
    BITMAP bitmap_{};
};

TEST(WebView2Backend, TheMainWindowShowsTheDefaultIconAtThePngsOwnSize) {
    RunningShell shell(&answer_ping);
    const auto handle = shell.app().get_window("main")->native_handle();
    ASSERT_TRUE(handle && *handle != nullptr);
    const auto hwnd = static_cast<HWND>(*handle);
    for (const WPARAM which : {ICON_BIG, ICON_SMALL}) {
        SCOPED_TRACE(which);
        const IconImage image(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, which, 0)));
        EXPECT_EQ(image.size(), png_size(config::window_icon_png()));
        EXPECT_EQ(image.bits_per_pixel(), 32U);  // the PNG's transparency kept
    }
}

TEST(WindowIcon, BytesThatAreNoWholePngMakeNone) {
    const auto png = config::window_icon_png();
    const std::string gif = "GIF89a\x01\x00\x01\x00\x80\x00\x00";
    const struct {
        const char* name;
        std::span<const std::uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"a GIF", {reinterpret_cast<const std::uint8_t*>(gif.data()), gif.size()}},
        {"a PNG's signature alone", png.first(8)},
        {"a PNG cut after its header", png.first(33)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(icon_from_png(c.bytes));
    }
}

}  // namespace
}  // namespace vantrel::shell::webview2
