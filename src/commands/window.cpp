#include "commands/window.h"

#include <charconv>

#include "lib.h"
#include "shell/window.h"
#include "transparent_background.h"

namespace vantrel::commands {
namespace {

Result<std::shared_ptr<shell::Window>> main_window(const shell::AppHandle& app) {
    auto window = app.get_window(MAIN_WINDOW_LABEL);
    if (!window) return fail(AppError::window("Main window not found"));
    return window;
}

Result<void> window_step(const shell::ShellResult<void>& outcome) {
    if (!outcome) return fail(AppError::window(outcome.error()));
    return {};
}

}  // namespace

std::string opacity_text(double opacity) {
    double clamped = opacity;
    if (clamped < 0) clamped = 0;
    if (clamped > 1) clamped = 1;
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, clamped, std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer, end) : std::string("1");
}

Result<bool> toggle_visibility(const shell::AppHandle& app) {
    auto window = main_window(app);
    if (!window) return fail(window.error());
    auto visible = (*window)->is_visible();
    if (!visible) return fail(AppError::window(visible.error()));
    if (*visible) {
        if (auto hidden = window_step((*window)->hide()); !hidden) return fail(hidden.error());
        return false;
    }
    if (auto shown = window_step((*window)->show()); !shown) return fail(shown.error());
    (void)(*window)->eval(std::string(TRANSPARENT_BACKGROUND_SCRIPT));
    return true;
}

Result<void> show_window(const shell::AppHandle& app) {
    auto window = main_window(app);
    if (!window) return fail(window.error());
    if (auto shown = window_step((*window)->show()); !shown) return shown;
    if (auto focused = window_step((*window)->set_focus()); !focused) return focused;
    (void)(*window)->eval(std::string(TRANSPARENT_BACKGROUND_SCRIPT));
    return {};
}

Result<void> hide_window(const shell::AppHandle& app) {
    auto window = main_window(app);
    if (!window) return fail(window.error());
    return window_step((*window)->hide());
}

Result<void> set_window_size(const shell::AppHandle& app, double width, double height) {
    auto window = main_window(app);
    if (!window) return fail(window.error());
    return window_step((*window)->set_size({width, height}));
}

Result<void> set_min_size(const shell::AppHandle& app, double width, double height) {
    auto window = main_window(app);
    if (!window) return fail(window.error());
    return window_step((*window)->set_min_size({width, height}));
}

Result<void> set_opacity(const shell::AppHandle& app, double opacity) {
    auto window = main_window(app);
    if (!window) return fail(window.error());
    auto evaluated = (*window)->eval("document.documentElement.style.opacity = '" + opacity_text(opacity) + "'");
    if (!evaluated) return fail(AppError::window("Failed to set opacity: " + evaluated.error()));
    return {};
}

Result<void> quit_app(const shell::AppHandle& app) {
    // Nothing is stopped or flushed first: captures and sessions end with the process.
    app.exit(0);
    return {};
}

}  // namespace vantrel::commands
