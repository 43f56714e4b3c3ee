#include "bring_forward.h"

#include "lib.h"
#include "shell/window.h"
#include "transparent_background.h"

namespace vantrel {

void bring_forward(const shell::AppHandle& app) {
    auto window = app.get_window(MAIN_WINDOW_LABEL);
    if (!window) return;
    (void)window->show();
    (void)window->set_focus();
    (void)window->eval(std::string(TRANSPARENT_BACKGROUND_SCRIPT));
}

}  // namespace vantrel
