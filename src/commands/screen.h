#pragma once
#include <functional>
#include <string>

#include "state.h"

namespace vantrel::commands {

// The page's `capture_screen`: the primary screen as the Base64 text of a JPEG. Blocks the
// calling worker for the whole capture.
Result<std::string> capture_screen();

// The same with the capture step given, for tests: words the capture's outcome as the page sees it.
Result<std::string> capture_screen(const std::function<Result<std::string>()>& capture);

}  // namespace vantrel::commands
