#include "platform/global_shortcuts.h"

namespace vantrel::platform {

std::string describe(const Shortcut& shortcut) {
    std::string text;
    if ((shortcut.modifiers & MODIFIER_CONTROL) != 0) text += "Ctrl+";
    if ((shortcut.modifiers & MODIFIER_SHIFT) != 0) text += "Shift+";
    const char letter = key_letter(shortcut.key);
    return letter != '\0' ? text + letter : text + "key " + std::to_string(shortcut.key);
}

}  // namespace vantrel::platform
