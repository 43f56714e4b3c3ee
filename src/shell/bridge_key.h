#pragma once
// The secret that marks messages of the program's own page. Only the main window's top frame is
// given it, inside the page-side global; native code checks it on every message. It never
// reaches a log line, an error text or another frame.
#include <string>
#include <string_view>

#include "shell/types.h"

namespace vantrel::shell {

// 32 bytes from the system's random generator, as 64 lower-case hex digits.
ShellResult<std::string> make_bridge_key();

// Compares in time that does not depend on where the texts differ.
bool same_bridge_key(std::string_view offered, std::string_view key);

}  // namespace vantrel::shell
