#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::shell::gtk {

// Where only a software GL renderer exists (a VM, a remote desktop, a virtual display), WebKit's
// accelerated compositing costs several times the CPU of painting without it. Without it, though,
// WebKitGTK leaves the old pixels of moved content on a transparent view, so a transparent window
// keeps it unless the user says otherwise.
struct CompositingChoice {
    bool accelerated = true;
    std::string reason;
};

// The variable that lets the user have it either way: "on" or "off".
inline constexpr const char* kAccelerationVariable = "VANTREL_HARDWARE_ACCELERATION";

[[nodiscard]] bool is_software_renderer(std::string_view renderer);

// What the variable's value asks for; nothing where it is not set or is neither "on" nor "off".
[[nodiscard]] std::optional<bool> acceleration_setting(const char* value);

// renderer: what the machine's GL names itself, nothing where no GL context could be made.
// user_setting: the variable's value, or null where it is not set.
[[nodiscard]] CompositingChoice choose_compositing(const std::optional<std::string>& renderer,
                                                   const char* user_setting, bool transparent_window);

// The line that tells one window's choice, for the diagnostics.
[[nodiscard]] std::string compositing_line(std::string_view window, const CompositingChoice& choice);

}  // namespace vantrel::shell::gtk
