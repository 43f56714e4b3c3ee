#include "platform/window_style.h"

#include <gdk/gdkx.h>

#include <cstdint>

namespace vantrel::platform {

// The X11 counterpart of a tool window: the window manager leaves it out of the taskbar and out
// of the pager and window switcher.
void add_tool_window_style(NativeWindow window) noexcept {
    GdkDisplay* display = gdk_display_get_default();
    if (window == nullptr || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    const auto xid = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(window));
    GdkWindow* gdk_window = gdk_x11_window_lookup_for_display(GDK_X11_DISPLAY(display), xid);
    if (gdk_window == nullptr) return;
    gdk_window_set_skip_taskbar_hint(gdk_window, TRUE);
    gdk_window_set_skip_pager_hint(gdk_window, TRUE);
}

}  // namespace vantrel::platform
