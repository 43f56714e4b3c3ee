#pragma once
// The program's global shortcuts, apart from what they do, so that every platform's start-up
// registers the same combinations under the same identifiers.
#include <array>

#include "platform/global_shortcuts.h"

namespace vantrel {

// Registered in this order: Ctrl+Shift+G shows or hides "main", Ctrl+Shift+L announces a
// listening toggle to the page, Ctrl+Shift+H hides "main".
inline constexpr std::array<platform::Shortcut, 3> APP_SHORTCUTS = {
    platform::Shortcut::of(platform::MODIFIER_CONTROL | platform::MODIFIER_SHIFT, platform::letter_key('G')),
    platform::Shortcut::of(platform::MODIFIER_CONTROL | platform::MODIFIER_SHIFT, platform::letter_key('L')),
    platform::Shortcut::of(platform::MODIFIER_CONTROL | platform::MODIFIER_SHIFT, platform::letter_key('H')),
};

}  // namespace vantrel
