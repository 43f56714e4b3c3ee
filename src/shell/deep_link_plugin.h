#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/plugin.h"
#include "shell/url.h"

namespace vantrel::shell {

// The event that announces new deep-link URLs; its payload is a JSON array of URL texts.
inline constexpr const char* DEEP_LINK_EVENT = "deep-link://new-url";

// Deep links of the schemes the configuration names ({"desktop": {"schemes": [...]}}). The
// program does not register the schemes with the system; a launcher that does (a .desktop entry,
// a registry key) passes the URL as the program's only argument.
class DeepLinkPlugin final : public Plugin {
public:
    [[nodiscard]] std::string name() const override { return "deep-link"; }
    ShellResult<void> initialize(const AppHandle& app, const nlohmann::json& settings) override;
    bool handle(std::string_view command, Invoke& invoke) override;

    // The URLs of the last launch or hand-over that brought one.
    [[nodiscard]] std::vector<Url> current() const;
    // A start's argument list (program first): exactly one argument after the program that is a
    // URL of a configured scheme becomes the current list and is announced with DEEP_LINK_EVENT.
    // Anything else changes nothing.
    void take_arguments(const AppHandle& app, const std::vector<std::string>& args);
    // Subscribes to DEEP_LINK_EVENT for the rest of the run.
    void on_open_url(const AppHandle& app, std::function<void(const nlohmann::json&)> handler) const;

private:
    std::vector<std::string> schemes_;
    mutable std::mutex mutex_;
    std::vector<Url> current_;
};

}  // namespace vantrel::shell
