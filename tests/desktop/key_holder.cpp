// Another X client that holds a key combination: grabs Ctrl+Shift+<letter> on the root window
// (with the lock variants), says "holding" and keeps the grab until its standard input closes.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

int main(int argc, char** argv) {
    if (argc != 2 || std::strlen(argv[1]) != 1) {
        std::fprintf(stderr, "usage: key-holder <lower-case letter>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    const unsigned num_lock = XkbKeysymToModifiers(display, XK_Num_Lock);
    for (const unsigned lock : {0u, unsigned(LockMask), num_lock, LockMask | num_lock}) {
        XGrabKey(display, key, ControlMask | ShiftMask | lock, DefaultRootWindow(display), False, GrabModeAsync,
                 GrabModeAsync);
    }
    XSync(display, False);
    std::printf("holding\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    XCloseDisplay(display);
    return 0;
}
