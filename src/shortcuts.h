#pragma once
#include "app_shortcuts.h"
#include "platform/global_shortcuts.h"
#include "shell/app_handle.h"

namespace vantrel {

inline constexpr const char* TOGGLE_LISTENING_EVENT = "toggle-listening";

// The global-shortcut plugin's handler. Acts on key-down only; every refused window operation or
// emission is dropped.
void on_global_shortcut(const shell::AppHandle& app, const platform::Shortcut& shortcut, platform::ShortcutState state);

}  // namespace vantrel
