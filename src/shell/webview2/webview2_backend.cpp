#include "shell/webview2/webview2_backend.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics.h"
#include "platform/windows/global_shortcuts.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/text.h"
#include "shell/webview2/runtime.h"

namespace vantrel::shell::webview2 {
namespace {

constexpr wchar_t kTasksWindowClass[] = L"VantrelShellTasks";
constexpr UINT kDrainTasks = WM_APP + 1;
constexpr int kStartupFailed = 101;

}  // namespace

WebView2ShellBackend::WebView2ShellBackend(WebViewSource source)
    : source_(std::move(source)), ui_thread_(std::this_thread::get_id()) {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpfnWndProc = &WebView2ShellBackend::procedure;
    info.hInstance = GetModuleHandleW(nullptr);
    info.lpszClassName = kTasksWindowClass;
    if (RegisterClassExW(&info) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
    tasks_window_.reset(CreateWindowExW(0, kTasksWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr));
    // Until this is set the window's procedure finds no backend and passes every message on.
    if (tasks_window_) SetWindowLongPtrW(tasks_window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WebView2ShellBackend::~WebView2ShellBackend() {
    tasks_.close();
    if (tasks_window_) SetWindowLongPtrW(tasks_window_.get(), GWLP_USERDATA, 0);
}

LRESULT CALLBACK WebView2ShellBackend::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kDrainTasks) {
        if (auto* self = reinterpret_cast<WebView2ShellBackend*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->drain();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool WebView2ShellBackend::post(std::function<void()> task) {
    if (!tasks_window_) return false;
    return tasks_.push(std::move(task), [this] { return PostMessageW(tasks_window_.get(), kDrainTasks, 0, 0) != FALSE; });
}

void WebView2ShellBackend::drain() {
    for (auto& task : tasks_.take()) running_.push_back(std::move(task));
    while (!running_.empty()) {
        auto task = std::move(running_.front());
        running_.pop_front();
        task();
    }
}

bool WebView2ShellBackend::is_ui_thread() const { return ui_thread_.load() == std::this_thread::get_id(); }

int WebView2ShellBackend::run(std::function<void()> on_ready) {
    ui_thread_ = std::this_thread::get_id();
    if (on_ready) on_ready();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    tasks_.close();
    (void)tasks_.take();
    return exit_code_.load();
}

void WebView2ShellBackend::quit(int code) {
    exit_code_ = code;
    if (is_ui_thread()) {
        PostQuitMessage(code);
        return;
    }
    if (!post([code] { PostQuitMessage(code); })) {
        // The loop is already gone: end the process directly with the same code.
        std::fflush(nullptr);
        std::_Exit(code);
    }
}

void WebView2ShellBackend::restart() {
    // The new process gets this one's command line and the program file this process runs.
    std::wstring program(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    std::wstring command_line = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (length == 0 || length >= program.size() ||
        !CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        diag::err("[process] restart failed: the program could not be started again");
    } else {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    quit(0);
}

void WebView2ShellBackend::give_up(HWND window, const WebViewFailure& failure) {
    if (gave_up_) return;
    gave_up_ = true;
    const std::string message = web_view_failure_message(failure);
    diag::err("error while running Vantrel: " + message);
    if (window != nullptr && IsWindow(window)) ShowWindow(window, SW_HIDE);
    if (source_.tell_user) {
        source_.tell_user(message);
    } else {
        MessageBoxW(nullptr, platform::windows::to_wide(message).c_str(), L"Vantrel", MB_OK | MB_ICONERROR | MB_TOPMOST);
    }
    quit(kStartupFailed);
}

void WebView2ShellBackend::set_default_window_icon(std::span<const std::uint8_t> png) {
    if (png.empty()) return;
    auto icon = icon_from_png(png);
    if (!icon) {
        diag::err("[shell] the window icon cannot be read: " + icon.error());
        return;
    }
    default_icon_ = std::move(*icon);
}

std::shared_ptr<WindowBackend> WebView2ShellBackend::create_window(const WindowSpec& window_spec, BackendHost& host) {
    auto window = std::make_shared<WebView2Window>(window_spec, host, source_, [this](HWND window, const WebViewFailure& failure) {
        // After the start-up that is under way: the program is set up as far as it goes before
        // the user is told.
        post([this, window, failure] { give_up(window, failure); });
    });
    if (default_icon_) window->set_icon(default_icon_);
    return window;
}

platform::Invocation WebView2ShellBackend::invocation() const { return platform::windows::current_invocation(); }

platform::InstanceOutcome WebView2ShellBackend::claim_single_instance(std::string_view identifier,
                                                                      const platform::Invocation& mine,
                                                                      platform::HandoverListener listener) {
    return platform::windows::claim_single_instance(std::string(identifier), mine, std::move(listener));
}

ShellResult<std::unique_ptr<platform::GlobalShortcuts>> WebView2ShellBackend::create_global_shortcuts(
    platform::ShortcutListener listener) {
    return platform::windows::win32_global_shortcuts(std::move(listener));
}

}  // namespace vantrel::shell::webview2
