#pragma once
#include <array>

#include "platform/global_shortcuts.h"
#include "shell/app_handle.h"

namespace vantrel {

// The program's global shortcuts, registered in this order: Ctrl+Shift+G shows or hides "main",
// Ctrl+Shift+L announces a listening toggle to the page, Ctrl+Shift+H hides "main".
inline constexpr std::array<platform::Shortcut, 3> APP_SHORTCUTS = {
    platform::Shortcut::of(platform::MODIFIER_CONTROL | platform::MODIFIER_SHIFT, platform::letter_key('G')),
    platform::Shortcut::of(platform::MODIFIER_CONTROL | platform::MODIFIER_SHIFT, platform::letter_key('L')),
    platform::Shortcut::of(platform::MODIFIER_CONTROL | platform::MODIFIER_SHIFT, platform::letter_key('H')),
};

inline constexpr const char* TOGGLE_LISTENING_EVENT = "toggle-listening";

// The global-shortcut plugin's handler. Acts on key-down only; every refused window operation or
// emission is dropped.
void on_global_shortcut(const shell::AppHandle& app, const platform::Shortcut& shortcut, platform::ShortcutState state);

}  // namespace vantrel
