#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "state.h"

namespace vantrel::screen {

// Blue-green-red-alpha pixels, 8 bits each, rows top-down. The fourth byte may be undefined
// padding (an X server's depth-24 pixels): it is never encoded.
struct PixelView {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t row_pitch = 0;  // bytes from one row to the next, width * 4 or more
};

// What a grabber hands over: a view into memory that the grabber still holds (a mapped texture,
// a shared-memory segment, an X reply). Dropping `owner` gives it back.
struct Frame {
    PixelView pixels;
    std::shared_ptr<const void> owner;
};

// A picture of our own: tightly packed rows, width * 4 bytes each.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::unique_ptr<std::uint8_t[]> bgra;

    [[nodiscard]] std::size_t row_bytes() const { return std::size_t{width} * 4; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {bgra.get(), row_bytes() * height}; }
    [[nodiscard]] PixelView view() const { return {bgra.get(), width, height, row_bytes()}; }
};

// One way of taking a picture of the primary screen. A grabber may keep its connection and
// buffers from one grab to the next, so a frame is good until the grabber's next grab.
class FrameGrabber {
public:
    virtual ~FrameGrabber() = default;
    // How the fall-back diagnostic names this path.
    [[nodiscard]] virtual std::string_view name() const = 0;
    virtual Result<Frame> grab() = 0;
};

// Copies the rows into a picture of its own, dropping any padding at the end of each row. The
// buffer is not cleared first: every byte of it is written by the copy.
Result<Picture> pack_rows(const PixelView& pixels);

// How far an image must be turned, clockwise, to stand upright: a screen turned to portrait hands
// over its desktop image in the display's own landscape orientation.
enum class Rotation { None, Clockwise90, Clockwise180, Clockwise270 };

// pack_rows, with the picture turned upright: a quarter turn swaps width and height.
Result<Picture> pack_upright(const PixelView& pixels, Rotation rotation);

}  // namespace vantrel::screen
