#include "platform/linux/x11_global_shortcuts.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <vector>

namespace vantrel::platform::linux_desktop {
namespace {

// Modifiers that change what a key press means; the lock modifiers are masked out.
constexpr unsigned kMeaningfulModifiers = ShiftMask | ControlMask | Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask;

class X11GlobalShortcuts final : public GlobalShortcuts {
public:
    X11GlobalShortcuts(GdkDisplay* display, ShortcutListener listener)
        : display_(display),
          xdisplay_(gdk_x11_display_get_xdisplay(display)),
          root_window_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))),
          root_(gdk_x11_window_get_xid(root_window_)),
          listener_(std::move(listener)) {
        // Holding a key then reports presses only, with no release between them: a press of a
        // key already down is a repeat.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(xdisplay_, True, &supported);
        detectable_repeat_ = supported == True;
        num_lock_ = XkbKeysymToModifiers(xdisplay_, XK_Num_Lock);
        if (num_lock_ == 0) num_lock_ = Mod2Mask;
        gdk_window_add_filter(root_window_, &X11GlobalShortcuts::filter, this);
    }

    ~X11GlobalShortcuts() override {
        gdk_window_remove_filter(root_window_, &X11GlobalShortcuts::filter, this);
        gdk_x11_display_error_trap_push(display_);
        for (const auto& grab : grabs_) ungrab(grab.keycode, grab.mask);
        gdk_x11_display_error_trap_pop_ignored(display_);
    }

    std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) override {
        const char letter = key_letter(shortcut.key);
        if (letter == '\0' || (shortcut.modifiers & ~(MODIFIER_CONTROL | MODIFIER_SHIFT)) != 0) {
            return std::unexpected("HotKey not supported: " + describe(shortcut));
        }
        const KeyCode keycode = XKeysymToKeycode(xdisplay_, XK_a + (letter - 'A'));
        if (keycode == 0) return std::unexpected("HotKey not supported: " + describe(shortcut) + " has no key on this keyboard");
        const unsigned mask = ((shortcut.modifiers & MODIFIER_CONTROL) != 0 ? ControlMask : 0u) |
                              ((shortcut.modifiers & MODIFIER_SHIFT) != 0 ? ShiftMask : 0u);
        // Another client's grab of the same combination answers BadAccess; the trap turns it
        // into this call's error instead of Xlib's default handler ending the process.
        gdk_x11_display_error_trap_push(display_);
        for (const unsigned variant : lock_variants()) {
            XGrabKey(xdisplay_, keycode, mask | variant, root_, False, GrabModeAsync, GrabModeAsync);
        }
        const int error = gdk_x11_display_error_trap_pop(display_);
        if (error != 0) {
            gdk_x11_display_error_trap_push(display_);
            ungrab(keycode, mask);
            gdk_x11_display_error_trap_pop_ignored(display_);
            if (error == BadAccess) return std::unexpected("HotKey already registered: " + describe(shortcut));
            return std::unexpected("HotKey could not be registered: " + describe(shortcut) + " (X error " +
                                   std::to_string(error) + ")");
        }
        grabs_.push_back({shortcut, keycode, mask, false});
        return {};
    }

private:
    struct Grab {
        Shortcut shortcut;
        KeyCode keycode;
        unsigned mask;
        bool down;
    };

    [[nodiscard]] std::array<unsigned, 4> lock_variants() const { return {0u, LockMask, num_lock_, LockMask | num_lock_}; }

    void ungrab(KeyCode keycode, unsigned mask) {
        for (const unsigned variant : lock_variants()) XUngrabKey(xdisplay_, keycode, mask | variant, root_);
    }

    // Without detectable auto-repeat the server sends a release and a press with one timestamp
    // for each repeat; the pair is passed over.
    bool is_repeat_release(const XKeyEvent& release) {
        if (detectable_repeat_ || XEventsQueued(xdisplay_, QueuedAfterReading) == 0) return false;
        XEvent next;
        XPeekEvent(xdisplay_, &next);
        return next.type == KeyPress && next.xkey.keycode == release.keycode && next.xkey.time == release.time;
    }

    static GdkFilterReturn filter(GdkXEvent* raw, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11GlobalShortcuts*>(data);
        const auto* event = static_cast<XEvent*>(raw);
        if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        const XKeyEvent& key = event->xkey;
        const unsigned state = key.state & kMeaningfulModifiers & ~self->num_lock_;
        for (auto& grab : self->grabs_) {
            if (grab.keycode != key.keycode) continue;
            if (event->type == KeyPress) {
                if (grab.mask != state) continue;
                if (grab.down) return GDK_FILTER_REMOVE;
                grab.down = true;
                const Shortcut fired = grab.shortcut;
                self->listener_(fired, ShortcutState::Pressed);
                return GDK_FILTER_REMOVE;
            }
            // A release ends the press whatever modifiers were let go of first.
            if (!grab.down) continue;
            if (self->is_repeat_release(key)) return GDK_FILTER_REMOVE;
            grab.down = false;
            const Shortcut fired = grab.shortcut;
            self->listener_(fired, ShortcutState::Released);
            return GDK_FILTER_REMOVE;
        }
        return GDK_FILTER_CONTINUE;
    }

    GdkDisplay* display_;
    Display* xdisplay_;
    GdkWindow* root_window_;
    ::Window root_;
    ShortcutListener listener_;
    bool detectable_repeat_ = false;
    unsigned num_lock_ = 0;
    std::vector<Grab> grabs_;
};

}  // namespace

std::expected<std::unique_ptr<GlobalShortcuts>, std::string> x11_global_shortcuts(ShortcutListener listener) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return std::unexpected("global shortcuts need an X11 display");
    }
    return std::make_unique<X11GlobalShortcuts>(display, std::move(listener));
}

}  // namespace vantrel::platform::linux_desktop
