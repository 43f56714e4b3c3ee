#include "shell/invoke.h"

namespace vantrel::shell {

InvokeResolver::InvokeResolver(Settle settle) : state_(std::make_shared<State>()) { state_->settle = std::move(settle); }

void InvokeResolver::settle(bool ok, const nlohmann::json& value) const {
    if (state_->done.exchange(true)) return;
    auto callback = std::move(state_->settle);
    if (callback) callback(ok, value);
}

}  // namespace vantrel::shell
