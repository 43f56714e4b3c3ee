#pragma once
#include "shell/app_handle.h"

namespace vantrel {

// Shows "main", gives it the focus and re-applies the transparent background. Each step is tried
// even when the one before was refused; refusals are dropped, as nobody could act on them.
void bring_forward(const shell::AppHandle& app);

}  // namespace vantrel
