#pragma once
#include "shell/app_handle.h"
#include "state.h"

namespace vantrel::commands {

Result<void> quit_app(const shell::AppHandle& app);

}  // namespace vantrel::commands
