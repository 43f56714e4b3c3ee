#include "commands/screen.h"

#include "screen/capture.h"

namespace vantrel::commands {

Result<std::string> capture_screen() {
    return capture_screen([] { return screen::capture_primary_screen(); });
}

Result<std::string> capture_screen(const std::function<Result<std::string>()>& capture) {
    auto captured = capture();
    // The capture's own message, not its display text, so the page reads one "Screen capture
    // error: " prefix only.
    if (!captured) return fail(AppError::screen_capture("screen capture failed: " + captured.error().message()));
    if (captured->empty()) return fail(AppError::screen_capture("screen capture returned empty data"));
    return captured;
}

}  // namespace vantrel::commands
