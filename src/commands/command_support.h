#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/args.h"
#include "shell/invoke.h"
#include "state.h"

namespace vantrel::commands {

// Settles a call with a command's outcome: the JSON result, or the error's page form.
template <class T>
void answer(const shell::Invoke& invoke, const Result<T>& result) {
    if (!result) {
        invoke.resolver.reject(result.error().to_page());
    } else if constexpr (std::is_void_v<T>) {
        invoke.resolver.resolve(nullptr);
    } else {
        invoke.resolver.resolve(nlohmann::json(*result));
    }
}

// The application state, or the rejection the bridge gives when it was never registered.
inline std::shared_ptr<AppState> state_of(const shell::Invoke& invoke) {
    auto state = invoke.app.state<AppState>();
    if (!state) {
        invoke.resolver.reject("state not managed for field `state` on command `" + invoke.command +
                               "`. You must call `.manage()` before using this command");
    }
    return state;
}

}  // namespace vantrel::commands
