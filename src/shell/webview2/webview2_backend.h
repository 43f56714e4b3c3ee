#pragma once
// The shell's backend on Win32 and WebView2: the thread that makes it and runs its message loop is
// the UI thread. Tasks from other threads reach it through a message-only window of that thread.
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "platform/windows/com_apartment.h"
#include "platform/windows/handles.h"
#include "shell/backend.h"
#include "shell/ui_task_queue.h"
#include "shell/webview2/webview2_window.h"
#include "shell/webview2/window_icon.h"

namespace vantrel::shell::webview2 {

class WebView2ShellBackend final : public ShellBackend {
public:
    // Made on the thread that is to run the loop, which it makes a single-threaded COM apartment.
    explicit WebView2ShellBackend(WebViewSource source);
    WebView2ShellBackend(const WebView2ShellBackend&) = delete;
    WebView2ShellBackend& operator=(const WebView2ShellBackend&) = delete;
    ~WebView2ShellBackend() override;

    bool post(std::function<void()> task) override;
    [[nodiscard]] bool is_ui_thread() const override;
    int run(std::function<void()> on_ready) override;
    void quit(int code) override;
    void restart() override;
    // For the windows made from now on.
    void set_default_window_icon(std::span<const std::uint8_t> png) override;
    std::shared_ptr<WindowBackend> create_window(const WindowSpec& window_spec, BackendHost& host) override;
    [[nodiscard]] platform::Invocation invocation() const override;
    platform::InstanceOutcome claim_single_instance(std::string_view identifier, const platform::Invocation& mine,
                                                    platform::HandoverListener listener) override;
    ShellResult<std::unique_ptr<platform::GlobalShortcuts>> create_global_shortcuts(
        platform::ShortcutListener listener) override;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void drain();
    // The program cannot go on without a web view: the user is told why, then the loop ends.
    void give_up(HWND window, const WebViewFailure& failure);

    // The web view's objects live in the UI thread's single-threaded apartment, as WebView2
    // requires; it is the first thing made and the last to go.
    platform::windows::ComApartment apartment_{COINIT_APARTMENTTHREADED};
    WebViewSource source_;
    SharedIcon default_icon_;
    platform::windows::UniqueWindow tasks_window_;
    UiTaskQueue tasks_;
    // The batch being run. A task that runs a modal loop (a message box, a dialog) lets that loop
    // drain again: the rest of this batch then runs first, in order, before any later task.
    std::deque<std::function<void()>> running_;
    bool gave_up_ = false;
    std::atomic<int> exit_code_{0};
    std::atomic<std::thread::id> ui_thread_;
};

}  // namespace vantrel::shell::webview2
