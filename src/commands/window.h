#pragma once
#include <string>

#include "shell/app_handle.h"
#include "state.h"

namespace vantrel::commands {

Result<bool> toggle_visibility(const shell::AppHandle& app);
Result<void> show_window(const shell::AppHandle& app);
Result<void> hide_window(const shell::AppHandle& app);
Result<void> set_window_size(const shell::AppHandle& app, double width, double height);
Result<void> set_min_size(const shell::AppHandle& app, double width, double height);
Result<void> set_opacity(const shell::AppHandle& app, double opacity);
Result<void> quit_app(const shell::AppHandle& app);

// The opacity as the page's style receives it: clamped to 0..1, shortest round-trip decimal,
// never in exponent form, no fraction part when whole.
std::string opacity_text(double opacity);

}  // namespace vantrel::commands
