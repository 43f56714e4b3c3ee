#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "screen/frame.h"
#include "state.h"

namespace vantrel::screen {

inline constexpr int JPEG_QUALITY = 85;

// An encoded picture in the encoder's own buffer.
class JpegImage {
public:
    JpegImage(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }

private:
    struct EncoderFree {
        void operator()(std::uint8_t* data) const;
    };
    std::unique_ptr<std::uint8_t, EncoderFree> data_;
    std::size_t size_;
};

// Baseline JPEG, quality 85, chroma subsampled 2 by 2; the fourth byte of each pixel is ignored.
// Fails with "JPEG encoding failed: " and the encoder's description of its error.
Result<JpegImage> encode_jpeg(const PixelView& pixels);

}  // namespace vantrel::screen
