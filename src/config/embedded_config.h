#pragma once
#include <string_view>

// The shell configuration and the main window's capability, compiled in from config/.
namespace vantrel::config {
std::string_view shell_config_json();
std::string_view main_capability_json();
}  // namespace vantrel::config
