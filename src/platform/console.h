#pragma once

namespace vantrel::platform {

// Start-up step of the UI thread: leaves any console, hides console windows of this process now
// and whenever one is shown later, and warms up the screen-capture path by creating and releasing
// the kinds of objects a capture uses. Every failure is passed over.
void hide_console_windows() noexcept;

}  // namespace vantrel::platform
