#include "screen/capture.h"

#include "diagnostics.h"
#include "screen/base64.h"
#include "screen/jpeg.h"

namespace vantrel::screen {

namespace {

// Tight rows are encoded where the grabber put them. Padded rows are packed into a picture of our
// own first, and the grabber's memory goes back before the encoding, as a mapped texture must.
Result<JpegImage> encode_frame(Frame& frame) {
    const PixelView& pixels = frame.pixels;
    if (pixels.row_pitch == std::size_t{pixels.width} * 4) return encode_jpeg(pixels);
    auto picture = pack_rows(pixels);
    frame.owner.reset();
    if (!picture) return fail(std::move(picture.error()));
    return encode_jpeg(picture->view());
}

}  // namespace

Result<std::string> capture_with(FrameGrabber& grabber) {
    auto frame = grabber.grab();
    if (!frame) return fail(std::move(frame.error()));
    auto jpeg = encode_frame(*frame);
    frame->owner.reset();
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
