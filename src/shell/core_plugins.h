#pragma once
#include <memory>
#include <vector>

#include "shell/plugin.h"

namespace vantrel::shell {

// The shell's own plugins ("event", "window", "app"), registered before the program's.
std::vector<std::unique_ptr<Plugin>> core_plugins();

// The shell's own version, reported by the "app" plugin.
inline constexpr const char* kShellVersion = "1.0.0";

}  // namespace vantrel::shell
