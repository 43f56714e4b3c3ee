#include "shell/global_shortcut_plugin.h"

#include "shell/app.h"

namespace vantrel::shell {

ShellResult<void> GlobalShortcutPlugin::initialize(const AppHandle& app, const nlohmann::json&) {
    std::weak_ptr<AppCore> weak = app.core().weak_from_this();
    auto facility = app.backend().create_global_shortcuts(
        [weak, handler = handler_](const platform::Shortcut& shortcut, platform::ShortcutState state) {
            if (auto core = weak.lock(); core && handler) handler(AppHandle(core), shortcut, state);
        });
    if (!facility) return std::unexpected(facility.error());
    facility_ = std::move(*facility);
    return {};
}

ShellResult<void> GlobalShortcutPlugin::register_shortcut(const platform::Shortcut& shortcut) {
    if (!facility_) return shell_error("the global shortcuts have been released");
    if (auto registered = facility_->register_shortcut(shortcut); !registered) return std::unexpected(registered.error());
    return {};
}

}  // namespace vantrel::shell
