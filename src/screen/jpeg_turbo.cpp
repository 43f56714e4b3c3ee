#include <turbojpeg.h>

#include <algorithm>
#include <limits>
#include <string>

#include "screen/jpeg.h"

namespace vantrel::screen {
namespace {

struct TurboHandle {
    tjhandle handle = tjInitCompress();
    ~TurboHandle() {
        if (handle) tjDestroy(handle);
    }
    TurboHandle() = default;
    TurboHandle(const TurboHandle&) = delete;
    TurboHandle& operator=(const TurboHandle&) = delete;
};

AppError encoding_failed(tjhandle handle) {
    return AppError::screen_capture(std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle));
}

}  // namespace

void JpegImage::EncoderFree::operator()(std::uint8_t* data) const { tjFree(data); }

Result<JpegImage> encode_jpeg(const PixelView& pixels) {
    TurboHandle encoder;
    if (!encoder.handle) return fail(encoding_failed(nullptr));
    // The encoder takes plain ints; anything beyond them is refused here rather than wrapped, and
    // the encoder itself refuses sizes past what a JPEG header can hold.
    constexpr auto int_max = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (pixels.width > int_max || pixels.height > int_max || pixels.row_pitch > int_max) {
        return fail(AppError::screen_capture("JPEG encoding failed: picture too large"));
    }
    // Room for one byte per pixel first, which a screen picture at this quality seldom outgrows;
    // the encoder grows the buffer itself when it must.
    const auto reserve = std::clamp<std::size_t>(std::size_t{pixels.width} * pixels.height, 1, int_max);
    unsigned long size = reserve;
    unsigned char* const first = tjAlloc(static_cast<int>(reserve));
    if (!first) return fail(AppError::screen_capture("JPEG encoding failed: out of memory"));
    unsigned char* out = first;
    const int rc = tjCompress2(encoder.handle, pixels.data, static_cast<int>(pixels.width),
                               static_cast<int>(pixels.row_pitch), static_cast<int>(pixels.height), TJPF_BGRX,
                               &out, &size, TJSAMP_420, JPEG_QUALITY, 0);
    // When it grows the buffer it hands back a new one and leaves the first to us.
    if (out != first) tjFree(first);
    JpegImage image(out, size);
    if (rc != 0) return fail(encoding_failed(encoder.handle));
    return image;
}

}  // namespace vantrel::screen
