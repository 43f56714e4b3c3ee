#pragma once
// Where a window's page may go. The main window stays on the program's own origin: other pages
// never load in it, a web link the user follows opens in the default browser instead, and no
// new window is ever made.
#include <string>
#include <vector>

#include "shell/backend.h"

namespace vantrel::shell {

enum class NavigationVerdict { Allow, Refuse, OpenOutside };

// `page_origins` are the origins the window may show ("scheme://host[:port]").
NavigationVerdict decide_navigation(const NavigationRequest& request, const std::vector<std::string>& page_origins);

}  // namespace vantrel::shell
