#pragma once
#include <memory>
#include <string_view>

#include "shell/types.h"
#include "shell/window.h"

namespace vantrel {

// Forces a transparent background on the document element, the body and #root: now, in the
// animation frame after the next, and after 50 ms.
inline constexpr std::string_view TRANSPARENT_BACKGROUND_SCRIPT =
    "(function(){var t=[document.documentElement,document.body,document.getElementById('root')];function "
    "a(){t.forEach(function(e){if(e){e.style.background='transparent';e.style.backgroundColor='transparent';}});}"
    "a();requestAnimationFrame(function(){requestAnimationFrame(a);});setTimeout(a,50);})();";

// The window-event handler of "main": re-applies the transparent background when the window is
// resized, moved, rescaled, re-themed or gains the focus.
void reapply_transparent_background(shell::Window& window, const shell::WindowEvent& event);

}  // namespace vantrel
