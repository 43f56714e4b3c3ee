#include "transparent_background.h"

namespace vantrel {

void reapply_transparent_background(shell::Window& window, const shell::WindowEvent& event) {
    using shell::WindowEventKind;
    const shell::WindowEvent copy = event;
    bool reapply = false;
    switch (copy.kind) {
        case WindowEventKind::Resized:
        case WindowEventKind::Moved:
        case WindowEventKind::ScaleFactorChanged:
        case WindowEventKind::ThemeChanged: reapply = true; break;
        case WindowEventKind::Focused: reapply = copy.focused; break;
        case WindowEventKind::CloseRequested:
        case WindowEventKind::Destroyed:
        case WindowEventKind::DragDrop: break;
    }
    if (reapply) (void)window.eval(std::string(TRANSPARENT_BACKGROUND_SCRIPT));
}

}  // namespace vantrel
