#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/global_shortcuts.h"
#include "shell/plugin.h"

namespace vantrel::shell {

using ShortcutHandler = std::function<void(const AppHandle&, const platform::Shortcut&, platform::ShortcutState)>;

// System-wide shortcuts through the backend's facility. The handler runs for each press and
// release of a registered shortcut, on the thread the facility reports from (the UI thread for
// presses).
class GlobalShortcutPlugin final : public Plugin {
public:
    explicit GlobalShortcutPlugin(ShortcutHandler handler) : handler_(std::move(handler)) {}
    [[nodiscard]] std::string name() const override { return "global-shortcut"; }
    ShellResult<void> initialize(const AppHandle& app, const nlohmann::json& settings) override;
    // UI thread only.
    ShellResult<void> register_shortcut(const platform::Shortcut& shortcut);
    void release_for_restart() override { facility_.reset(); }

private:
    ShortcutHandler handler_;
    std::unique_ptr<platform::GlobalShortcuts> facility_;
};

}  // namespace vantrel::shell
