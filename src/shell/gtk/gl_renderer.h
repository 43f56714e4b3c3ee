#pragma once
#include <optional>
#include <string>

namespace vantrel::shell::gtk {

// The name the X display's GL renderer gives itself (GL_RENDERER of a throw-away OpenGL ES
// context), or nothing where no context can be made. Opens a display connection of its own, so it
// may run on any thread; it takes some tens of milliseconds.
[[nodiscard]] std::optional<std::string> probe_gl_renderer();

}  // namespace vantrel::shell::gtk
