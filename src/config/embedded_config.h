#pragma once
#include <cstdint>
#include <span>
#include <string_view>

// The shell configuration and the main window's capability, compiled in from config/, and the
// default window icon, icons/32x32.png.
namespace vantrel::config {
std::string_view shell_config_json();
std::string_view main_capability_json();
std::span<const std::uint8_t> window_icon_png();
}  // namespace vantrel::config
