#include "screen/capture.h"

#include "diagnostics.h"
#include "screen/base64.h"
#include "screen/jpeg.h"

namespace vantrel::screen {

Result<std::string> capture_with(FrameGrabber& grabber) {
    auto frame = grabber.grab();
    if (!frame) return fail(std::move(frame.error()));
    auto picture = pack_rows(frame->pixels);
    // The grabber's memory goes back before the slow encoding, as a mapped texture must.
    frame->owner.reset();
    if (!picture) return fail(std::move(picture.error()));
    auto jpeg = encode_jpeg(picture->view());
    if (!jpeg) return fail(std::move(jpeg.error()));
    return base64_encode(jpeg->bytes());
}

Result<std::string> capture_primary_screen(FrameGrabber& primary, FrameGrabber& fallback) {
    auto first = capture_with(primary);
    if (first) return first;
    std::string line = "[screen] ";
    line.append(primary.name()).append(" capture failed, falling back to ").append(fallback.name());
    line.append(": ").append(first.error().display());
    diag::err(line);
    return capture_with(fallback);
}

}  // namespace vantrel::screen
