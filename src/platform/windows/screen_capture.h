#pragma once

namespace vantrel::platform::windows {

// Makes the process aware of each monitor's DPI, once, so that GDI and the screen metrics count
// physical pixels rather than scaled ones: per-monitor (version 2) where the system offers it,
// system-wide otherwise. Awareness that the process already has (from its manifest, or from an
// earlier call) is left alone. screen::capture_primary_screen() calls it before its first capture.
void make_process_dpi_aware() noexcept;

}  // namespace vantrel::platform::windows
