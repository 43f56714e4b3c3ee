#pragma once
#include <expected>
#include <memory>
#include <string>

#include "platform/global_shortcuts.h"

namespace vantrel::platform::windows {

// Global shortcuts through RegisterHotKey on a message-only window of the calling thread, with
// MOD_NOREPEAT so that holding the keys reports one press. The listener runs in that thread's
// message dispatch; Windows reports presses only. The registrations end with the object.
std::expected<std::unique_ptr<GlobalShortcuts>, std::string> win32_global_shortcuts(ShortcutListener listener);

}  // namespace vantrel::platform::windows
