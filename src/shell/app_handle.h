#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "shell/types.h"
#include "shell/ui_thread.h"

namespace vantrel::shell {

class AppCore;
class Window;
struct AppContext;

using EventListenerId = std::uint64_t;

// A cheap, copyable handle of the running application, usable from any thread.
class AppHandle {
public:
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    // Ends the event loop with this code; the process then exits with it.
    void exit(int code) const;
    // Starts the program again and ends this process.
    void restart() const;

    // Queues work for the UI thread, first in, first out. False when the loop is gone.
    bool post(std::function<void()> task) const;
    [[nodiscard]] bool on_ui_thread() const;
    // Runs the work on the UI thread and waits for it; inline when already on the UI thread.
    template <class F>
    auto run_on_ui(F work) const -> ShellResult<decltype(work())> {
        return run_on_ui_and_wait(backend(), std::move(work));
    }

    // Sends an event to every page that listens to it and to native listeners.
    void emit(std::string_view event, const nlohmann::json& payload) const;
    EventListenerId listen(std::string event, std::function<void(const nlohmann::json&)> handler) const;

    [[nodiscard]] std::shared_ptr<Window> get_window(std::string_view label) const;
    [[nodiscard]] const AppContext& context() const;

    template <class T>
    [[nodiscard]] std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_by_type(typeid(T)));
    }

    [[nodiscard]] AppCore& core() const { return *core_; }
    [[nodiscard]] ShellBackend& backend() const;

private:
    [[nodiscard]] std::shared_ptr<void> state_by_type(std::type_index type) const;
    std::shared_ptr<AppCore> core_;
};

}  // namespace vantrel::shell
