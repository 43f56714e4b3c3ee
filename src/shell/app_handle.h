#pragma once
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "shell/types.h"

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
    auto run_on_ui(F work) const -> ShellResult<decltype(work())>;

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

private:
    [[nodiscard]] std::shared_ptr<void> state_by_type(std::type_index type) const;
    std::shared_ptr<AppCore> core_;
};

template <class F>
auto AppHandle::run_on_ui(F work) const -> ShellResult<decltype(work())> {
    using R = decltype(work());
    if (on_ui_thread()) {
        if constexpr (std::is_void_v<R>) {
            work();
            return {};
        } else {
            return work();
        }
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    const bool posted = post([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<R>) {
            work();
            promise->set_value();
        } else {
            promise->set_value(work());
        }
    });
    if (!posted) return shell_error("the event loop is closed");
    try {
        if constexpr (std::is_void_v<R>) {
            future.get();
            return {};
        } else {
            return future.get();
        }
    } catch (const std::future_error&) {
        return shell_error("the event loop is closed");
    }
}

}  // namespace vantrel::shell
