#include "shell/permissions.h"

#include <nlohmann/json.hpp>

namespace vantrel::shell {
namespace {

// Window patterns are labels with "*" as the only wildcard.
bool label_matches(std::string_view pattern, std::string_view label) {
    if (pattern.empty()) return label.empty();
    if (pattern.front() == '*') {
        for (std::size_t i = 0; i <= label.size(); ++i) {
            if (label_matches(pattern.substr(1), label.substr(i))) return true;
        }
        return false;
    }
    return !label.empty() && pattern.front() == label.front() && label_matches(pattern.substr(1), label.substr(1));
}

}  // namespace

PermissionList PermissionList::from_capability(const nlohmann::json& capability) {
    Grant grant;
    grant.local = capability.at("local").get<bool>();
    grant.windows = capability.at("windows").get<std::vector<std::string>>();
    PermissionList list;
    for (const auto& [plugin, commands] : capability.at("permissions").items()) {
        for (const auto& command : commands) {
            list.allowed_["plugin:" + plugin + "|" + command.get<std::string>()].push_back(grant);
        }
    }
    return list;
}

bool PermissionList::allows(std::string_view command_key, std::string_view window_label, bool local_page) const {
    const auto found = allowed_.find(command_key);
    if (found == allowed_.end()) return false;
    for (const auto& grant : found->second) {
        if (grant.local && !local_page) continue;
        for (const auto& pattern : grant.windows) {
            if (label_matches(pattern, window_label)) return true;
        }
    }
    return false;
}

std::vector<std::string> PermissionList::keys() const {
    std::vector<std::string> keys;
    keys.reserve(allowed_.size());
    for (const auto& [key, grants] : allowed_) keys.push_back(key);
    return keys;
}

}  // namespace vantrel::shell
