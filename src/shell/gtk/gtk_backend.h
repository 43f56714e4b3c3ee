#pragma once
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "shell/backend.h"
#include "shell/ui_task_queue.h"
#include "shell/embedded_assets.h"

namespace vantrel::shell::gtk {

// The shell's backend on GTK 3 and WebKitGTK 4.1: the GTK main loop is the UI thread.
class GtkShellBackend final : public ShellBackend {
public:
    explicit GtkShellBackend(const EmbeddedAssets& assets);
    ~GtkShellBackend() override;

    bool post(std::function<void()> task) override;
    [[nodiscard]] bool is_ui_thread() const override;
    int run(std::function<void()> on_ready) override;
    void quit(int code) override;
    void restart() override;
    void set_default_window_icon(std::span<const std::uint8_t> png) override;
    std::shared_ptr<WindowBackend> create_window(const WindowSpec& window_spec, BackendHost& host) override;
    [[nodiscard]] platform::Invocation invocation() const override;
    platform::InstanceOutcome claim_single_instance(std::string_view identifier, const platform::Invocation& mine,
                                                    platform::HandoverListener listener) override;
    ShellResult<std::unique_ptr<platform::GlobalShortcuts>> create_global_shortcuts(
        platform::ShortcutListener listener) override;

private:
    static int drain(void* self);
    void register_asset_scheme();

    const EmbeddedAssets& assets_;
    UiTaskQueue tasks_;
    std::atomic<int> exit_code_{0};
    std::atomic<std::thread::id> ui_thread_{};
    // Asked while GTK starts, read by each window; unset where the user's setting decides.
    std::shared_future<std::optional<std::string>> gl_renderer_;
};

}  // namespace vantrel::shell::gtk
