#pragma once
#include <string>
#include <string_view>

namespace vantrel::shell {

// The page-side global `window.__VANTREL__`, injected at document start into the main window's
// top frame. It defines itself only on the program's own origin, or in a development build on the
// development server's origin (`dev_origin`, empty otherwise). It carries the bridge key in its
// closure and announces its document with a nonce of its own before any call.
std::string bridge_script(std::string_view key, std::string_view dev_origin = {});

}  // namespace vantrel::shell
