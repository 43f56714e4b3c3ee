#include "screen/frame.h"

#include <cstring>
#include <string>

namespace vantrel::screen {

Result<Picture> pack_rows(const PixelView& pixels) {
    const std::size_t row_bytes = std::size_t{pixels.width} * 4;
    if (pixels.height > 0 && (pixels.data == nullptr || pixels.row_pitch < row_bytes)) {
        return fail(AppError::screen_capture("Invalid frame: row pitch " + std::to_string(pixels.row_pitch) +
                                             " for " + std::to_string(pixels.width) + " pixels"));
    }
    Picture picture{pixels.width, pixels.height,
                    std::make_unique_for_overwrite<std::uint8_t[]>(row_bytes * pixels.height)};
    if (row_bytes == 0 || pixels.height == 0) return picture;
    if (pixels.row_pitch == row_bytes) {
        std::memcpy(picture.bgra.get(), pixels.data, row_bytes * pixels.height);
        return picture;
    }
    const std::uint8_t* source = pixels.data;
    std::uint8_t* target = picture.bgra.get();
    for (std::uint32_t row = 0; row < pixels.height; ++row) {
        std::memcpy(target, source, row_bytes);
        source += pixels.row_pitch;
        target += row_bytes;
    }
    return picture;
}

}  // namespace vantrel::screen
