#include "platform/windows/screen_capture_dxgi.h"
#include "platform/windows/screen_capture_gdi.h"
#include "screen/capture.h"

namespace vantrel::screen {

// Desktop duplication first, GDI when any of its steps fails. Both make and release everything
// they use within the call, on the calling thread. The sizes they read are the screen's own pixels
// because vantrel.exe is per-monitor DPI aware from its first window, by its manifest: a capture
// never changes the process's awareness, which would move and resize the windows under the page.
Result<std::string> capture_primary_screen() {
    platform::windows::DxgiDuplicationGrabber duplication;
    platform::windows::GdiScreenGrabber gdi;
    return capture_primary_screen(duplication, gdi);
}

}  // namespace vantrel::screen
