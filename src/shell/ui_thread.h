#pragma once
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "shell/backend.h"
#include "shell/types.h"

namespace vantrel::shell {

// Runs the work on the UI thread and waits for its result; inline when already on the UI thread.
// Fails when the loop is gone or ends before the work ran.
template <class F>
auto run_on_ui_and_wait(ShellBackend& backend, F work) -> ShellResult<decltype(work())> {
    using R = decltype(work());
    if (backend.is_ui_thread()) {
        if constexpr (std::is_void_v<R>) {
            work();
            return {};
        } else {
            return work();
        }
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    const bool posted = backend.post([promise, work = std::move(work)]() mutable {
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
