#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantrel::shell {

// One grant of a plugin command: to pages of the program's own origin in windows whose label
// matches one of the patterns.
struct Grant {
    bool local = true;
    std::vector<std::string> windows;
};

// The resolved list of plugin commands the pages may call, keyed "plugin:<plugin>|<command>".
class PermissionList {
public:
    // From a capability document: {"windows": [...], "local": true,
    //   "permissions": {"<plugin>": ["<command>", ...], ...}}. Throws on a malformed document.
    static PermissionList from_capability(const nlohmann::json& capability);

    [[nodiscard]] bool allows(std::string_view command_key, std::string_view window_label, bool local_page) const;
    [[nodiscard]] std::size_t size() const { return allowed_.size(); }
    [[nodiscard]] std::vector<std::string> keys() const;

private:
    std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
};

}  // namespace vantrel::shell
