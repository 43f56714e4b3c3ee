#pragma once
#include "shell/embedded_assets.h"

namespace vantrel::shell {
// The built page, generated from web/dist at build time and linked into the program; test
// programs link the empty map of vantrel_test_no_page instead.
const EmbeddedAssets& page_assets();
}  // namespace vantrel::shell
