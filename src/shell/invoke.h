#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"

namespace vantrel::shell {

// The body of a page call: a JSON value, or raw bytes (which this program's page never sends).
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Settles one page call exactly once: the first resolve or reject wins, every later one is ignored.
class InvokeResolver {
public:
    using Settle = std::function<void(bool ok, const nlohmann::json& value)>;
    explicit InvokeResolver(Settle settle);

    void resolve(const nlohmann::json& value) const { settle(true, value); }
    void reject(const nlohmann::json& value) const { settle(false, value); }
    [[nodiscard]] bool settled() const { return state_->done.load(); }

private:
    void settle(bool ok, const nlohmann::json& value) const;
    struct State {
        std::atomic<bool> done{false};
        Settle settle;
    };
    std::shared_ptr<State> state_;
};

struct Invoke {
    std::string command;
    InvokeBody body;
    std::string window_label;
    AppHandle app;
    InvokeResolver resolver;
    // The page document the call came from (a generation of PageDocuments); what the call leaves
    // behind in the shell, such as an event listener, belongs to that document.
    std::uint64_t document = 0;
};

}  // namespace vantrel::shell
