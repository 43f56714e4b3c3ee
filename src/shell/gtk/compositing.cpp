#include "shell/gtk/compositing.h"

#include <array>

namespace vantrel::shell::gtk {

bool is_software_renderer(std::string_view renderer) {
    // Mesa's rasterisers name themselves so, also beneath a layer such as zink ("zink (llvmpipe)").
    static constexpr std::array<std::string_view, 4> kSoftware{"llvmpipe", "softpipe", "Software Rasterizer",
                                                               "SwiftShader"};
    for (auto name : kSoftware) {
        if (renderer.find(name) != std::string_view::npos) return true;
    }
    return false;
}

std::optional<bool> acceleration_setting(const char* value) {
    if (value == nullptr) return std::nullopt;
    const std::string_view text(value);
    if (text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

CompositingChoice choose_compositing(const std::optional<std::string>& renderer, const char* user_setting,
                                     bool transparent_window) {
    std::string ignored;
    if (user_setting != nullptr) {
        const std::string named = std::string(kAccelerationVariable) + "=" + user_setting;
        if (auto on = acceleration_setting(user_setting)) return {*on, named};
        ignored = "; " + named + " is neither on nor off";
    }
    if (renderer && !is_software_renderer(*renderer)) return {true, "GL renderer " + *renderer + ignored};
    std::string found = renderer ? "software GL renderer " + *renderer : "no GL renderer";
    if (transparent_window) return {true, found + ", kept for a transparent window" + ignored};
    return {false, found + ignored};
}

std::string compositing_line(std::string_view window, const CompositingChoice& choice) {
    return "[shell] web view compositing of " + std::string(window) + ": " +
           (choice.accelerated ? "accelerated" : "not accelerated") + " (" + choice.reason + ")";
}

}  // namespace vantrel::shell::gtk
