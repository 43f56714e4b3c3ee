#pragma once
#include <string>
#include <string_view>

namespace vantrel::shell {

// The page-side global `window.__VANTREL__`, injected at document start into the main window's
// top frame. It defines itself only on the program's own origin, or in a development build on the
// development server's origin (`dev_origin`, empty otherwise).
std::string bridge_script(std::string_view dev_origin = {});

}  // namespace vantrel::shell
