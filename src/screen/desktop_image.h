#pragma once
// Waiting for a desktop frame that carries the desktop's image. A duplicated desktop also reports
// frames in which only the pointer moved: those carry no image (copied, they come out black), so
// each is handed back and the next one awaited, all within one time limit.
#include <chrono>
#include <functional>

#include "state.h"

namespace vantrel::screen {

struct DesktopFrameSource {
    using Clock = std::chrono::steady_clock;
    // Waits up to the given time for the next frame and holds it: true when it carries an image.
    std::function<Result<bool>(std::chrono::milliseconds wait)> acquire;
    // Hands back a held frame that carries none.
    std::function<Result<void>()> release;
    std::function<Clock::time_point()> now = &Clock::now;
};

// Success once a frame with an image is held (the caller hands it back after its copy); the
// failure of the first call that failed; `timed_out` when the limit passes with none.
Result<void> acquire_desktop_image(const DesktopFrameSource& source, std::chrono::milliseconds limit,
                                   const AppError& timed_out);

}  // namespace vantrel::screen
