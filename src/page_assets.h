#pragma once
#include "shell/embedded_assets.h"

namespace vantrel::shell {
// The built page, generated from web/dist at build time.
const EmbeddedAssets& page_assets();
}  // namespace vantrel::shell
