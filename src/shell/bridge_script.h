#pragma once
#include <string>

namespace vantrel::shell {

// The page-side global `window.__VANTREL__`, injected at document start into the main window's
// top frame. It defines itself only on the program's own origin.
const std::string& bridge_script();

}  // namespace vantrel::shell
