#pragma once
#include <string>

#include "screen/frame.h"
#include "state.h"

namespace vantrel::screen {

// The primary screen as the Base64 text of a JPEG, taken by this platform's grabbers. Defined by
// the platform backend (src/platform/<os>), which picks the two paths below. Runs to completion on
// the calling thread.
Result<std::string> capture_primary_screen();

// Grabs one frame with `grabber`, packs it, encodes it as JPEG and then as Base64.
Result<std::string> capture_with(FrameGrabber& grabber);

// Tries `primary`; when any of its steps fails, writes one line to standard error,
// "[screen] <primary> capture failed, falling back to <fallback>: " and the error's display text,
// and answers whatever `fallback` gives, success or failure, without a second line.
Result<std::string> capture_primary_screen(FrameGrabber& primary, FrameGrabber& fallback);

}  // namespace vantrel::screen
