#pragma once
#include <expected>
#include <memory>
#include <string>

#include "platform/global_shortcuts.h"

namespace vantrel::platform::linux_desktop {

// Global shortcuts on the X server of GDK's default display: passive key grabs on the root
// window (with and without Caps Lock and Num Lock, which must not change what a shortcut is),
// read from GDK's own event stream, so the listener runs on the UI thread. Call it on the UI
// thread after GTK is initialised. Fails without an X11 display (a Wayland session without
// XWayland has no global grab).
std::expected<std::unique_ptr<GlobalShortcuts>, std::string> x11_global_shortcuts(ShortcutListener listener);

}  // namespace vantrel::platform::linux_desktop
