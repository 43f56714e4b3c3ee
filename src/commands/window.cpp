#include "commands/window.h"

namespace vantrel::commands {

Result<void> quit_app(const shell::AppHandle& app) {
    // Nothing is stopped or flushed first: captures and sessions end with the process.
    app.exit(0);
    return {};
}

}  // namespace vantrel::commands
