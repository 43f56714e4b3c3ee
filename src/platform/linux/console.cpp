#include "platform/console.h"

namespace vantrel::platform {

// A Linux program opens no console window of its own, and its screen capture needs no warm-up.
void hide_console_windows() noexcept {}

}  // namespace vantrel::platform
