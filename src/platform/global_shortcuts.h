#pragma once
// System-wide key combinations: what the program registers and what the system reports back.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace vantrel::platform {

// Bits of the shortcut modifier set.
inline constexpr std::uint32_t MODIFIER_CONTROL = 0x8;
inline constexpr std::uint32_t MODIFIER_SHIFT = 0x200;

// Physical keys by their place in the key enumeration, where the letters run from A = 19.
inline constexpr std::uint32_t KEY_CODE_A = 19;
constexpr std::uint32_t letter_key(char upper_case_letter) {
    return KEY_CODE_A + static_cast<std::uint32_t>(upper_case_letter - 'A');
}
// The upper-case letter of a letter key, or 0 for any other key.
constexpr char key_letter(std::uint32_t key) {
    return key >= KEY_CODE_A && key < KEY_CODE_A + 26 ? static_cast<char>('A' + (key - KEY_CODE_A)) : '\0';
}

// A modifier set and a physical key, with the identifier derived from both: the modifier bits
// shifted left by 16, or-ed with the key code.
struct Shortcut {
    std::uint32_t modifiers = 0;
    std::uint32_t key = 0;
    std::uint32_t id = 0;

    static constexpr Shortcut of(std::uint32_t modifiers, std::uint32_t key) {
        return {modifiers, key, (modifiers << 16) | key};
    }
    bool operator==(const Shortcut&) const = default;
};

// "Ctrl+Shift+G": how errors and logs name a shortcut.
std::string describe(const Shortcut& shortcut);

enum class ShortcutState { Pressed, Released };
using ShortcutListener = std::function<void(const Shortcut&, ShortcutState)>;

// The system's facility for this program's shortcuts. Registrations last as long as the object;
// the listener hears each registered shortcut going down once per press (never for key repeat)
// and, where the system reports it, going up.
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Fails when another program holds the combination or the system cannot take it.
    virtual std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) = 0;
};

}  // namespace vantrel::platform
