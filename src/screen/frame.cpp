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

Result<Picture> pack_upright(const PixelView& pixels, Rotation rotation) {
    if (rotation == Rotation::None) return pack_rows(pixels);
    const std::size_t row_bytes = std::size_t{pixels.width} * 4;
    if (pixels.height > 0 && (pixels.data == nullptr || pixels.row_pitch < row_bytes)) return pack_rows(pixels);
    const bool quarter = rotation != Rotation::Clockwise180;
    const std::uint32_t width = quarter ? pixels.height : pixels.width;
    const std::uint32_t height = quarter ? pixels.width : pixels.height;
    Picture picture{width, height, std::make_unique_for_overwrite<std::uint8_t[]>(row_bytes * pixels.height)};
    const auto source_at = [&](std::uint32_t row, std::uint32_t column) {
        return pixels.data + std::size_t{row} * pixels.row_pitch + std::size_t{column} * 4;
    };
    std::uint8_t* target = picture.bgra.get();
    // Each upright pixel (row r, column c) from where the turn puts it in the source.
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t c = 0; c < width; ++c, target += 4) {
            const std::uint8_t* source = nullptr;
            switch (rotation) {
                case Rotation::Clockwise90: source = source_at(pixels.height - 1 - c, r); break;
                case Rotation::Clockwise180: source = source_at(pixels.height - 1 - r, pixels.width - 1 - c); break;
                case Rotation::Clockwise270: source = source_at(c, pixels.width - 1 - r); break;
                case Rotation::None: source = source_at(r, c); break;
            }
            std::memcpy(target, source, 4);
        }
    }
    return picture;
}

}  // namespace vantrel::screen
