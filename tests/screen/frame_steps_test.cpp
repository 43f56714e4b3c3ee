// The steps from a grabbed frame to a picture that are the same on every platform, on synthetic
// frames: the row pitch, the turn that makes a rotated screen's image upright, and the wait for a
// duplicated desktop's frame that carries an image. Built for Linux and for Windows (under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "screen/desktop_image.h"
#include "screen/frame.h"

namespace vantrel::screen {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t POISON = 0xEE;

// A frame whose pixel at (row, column) reads its own place: blue = row, green = column; the rows
// are `pitch` bytes apart, the padding poisoned.
std::vector<std::uint8_t> numbered_frame(std::uint32_t width, std::uint32_t height, std::size_t pitch) {
    std::vector<std::uint8_t> bytes(pitch * height, POISON);
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t column = 0; column < width; ++column) {
            std::uint8_t* pixel = bytes.data() + row * pitch + column * 4;
            pixel[0] = static_cast<std::uint8_t>(row);
            pixel[1] = static_cast<std::uint8_t>(column);
            pixel[2] = 0x40;
            pixel[3] = 0xFF;
        }
    }
    return bytes;
}

// Each pixel of a picture as "row,column" of the frame it came from, row by row.
std::vector<std::string> places(const Picture& picture) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < std::size_t{picture.width} * picture.height; ++i) {
        const std::uint8_t* pixel = picture.bgra.get() + i * 4;
        out.push_back(std::to_string(pixel[0]) + "," + std::to_string(pixel[1]));
    }
    return out;
}

Picture turned(const Picture& picture, Rotation rotation) {
    return pack_upright(picture.view(), rotation).value();
}

// A landscape texture of 3 by 2 (rows "A B C" and "D E F") from a screen turned to portrait.
TEST(UprightPicture, EachTurnStandsTheImageUpright) {
    const auto frame = numbered_frame(3, 2, 3 * 4 + 8);
    const PixelView view{frame.data(), 3, 2, 3 * 4 + 8};
    const struct {
        Rotation rotation;
        std::uint32_t width, height;
        std::vector<std::string> places;
    } cases[] = {
        {Rotation::None, 3, 2, {"0,0", "0,1", "0,2", "1,0", "1,1", "1,2"}},
        // A quarter turn clockwise: "D A", "E B", "F C".
        {Rotation::Clockwise90, 2, 3, {"1,0", "0,0", "1,1", "0,1", "1,2", "0,2"}},
        {Rotation::Clockwise180, 3, 2, {"1,2", "1,1", "1,0", "0,2", "0,1", "0,0"}},
        // Three quarters clockwise: "C F", "B E", "A D".
        {Rotation::Clockwise270, 2, 3, {"0,2", "1,2", "0,1", "1,1", "0,0", "1,0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rotation));
        auto picture = pack_upright(view, c.rotation);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        EXPECT_EQ(places(*picture), c.places);
        EXPECT_EQ(std::ranges::count(picture->bytes(), POISON), 0) << "the row padding leaked in";
    }
}

// On a larger frame with an odd pitch: the turns compose as turns do, and undo each other.
TEST(UprightPicture, TurnsComposeAndUndoEachOther) {
    const std::size_t pitch = 17 * 4 + 12;
    const auto frame = numbered_frame(17, 9, pitch);
    const Picture flat = pack_rows({frame.data(), 17, 9, pitch}).value();
    const Picture quarter = pack_upright({frame.data(), 17, 9, pitch}, Rotation::Clockwise90).value();
    EXPECT_EQ(places(turned(quarter, Rotation::Clockwise90)), places(turned(flat, Rotation::Clockwise180)));
    EXPECT_EQ(places(turned(turned(quarter, Rotation::Clockwise90), Rotation::Clockwise90)),
              places(turned(flat, Rotation::Clockwise270)));
    EXPECT_EQ(places(turned(quarter, Rotation::Clockwise270)), places(flat));
    EXPECT_EQ(places(turned(turned(flat, Rotation::Clockwise180), Rotation::Clockwise180)), places(flat));
}

TEST(UprightPicture, RefusesAPitchShorterThanARowWhateverTheTurn) {
    const auto frame = numbered_frame(4, 2, 16);
    for (auto rotation : {Rotation::None, Rotation::Clockwise90, Rotation::Clockwise180, Rotation::Clockwise270}) {
        auto picture = pack_upright({frame.data(), 4, 2, 12}, rotation);
        ASSERT_FALSE(picture.has_value());
        EXPECT_EQ(picture.error().kind(), AppError::Kind::ScreenCapture);
    }
}

// A duplicated desktop scripted frame by frame: each frame carries an image or only moved the
// pointer; each wait moves a clock of our own on by `step`.
struct ScriptedFrames {
    std::vector<bool> images{};
    std::chrono::milliseconds step{0};
    std::optional<AppError> acquire_failure{};
    std::optional<AppError> release_failure{};

    std::vector<std::chrono::milliseconds> waits{};
    int released = 0;
    DesktopFrameSource::Clock::time_point clock{};

    DesktopFrameSource source() {
        return {[this](std::chrono::milliseconds wait) -> Result<bool> {
                    waits.push_back(wait);
                    clock += step;
                    if (acquire_failure) return fail(*acquire_failure);
                    const std::size_t next = waits.size() - 1;
                    return next < images.size() ? images[next] : false;
                },
                [this]() -> Result<void> {
                    ++released;
                    if (release_failure) return fail(*release_failure);
                    return {};
                },
                [this] { return clock; }};
    }
};

TEST(DesktopImage, FramesThatOnlyMovedThePointerAreHandedBackWithinOneLimit) {
    const AppError timed_out = AppError::screen_capture("AcquireNextFrame: timed out");
    const struct {
        const char* name;
        ScriptedFrames frames;
        const char* error;  // none: an image is held
        std::vector<std::chrono::milliseconds> waits;
        int released;
    } cases[] = {
        {"an image at once", {.images = {true}, .step = 10ms}, nullptr, {500ms}, 0},
        {"the pointer moved twice first", {.images = {false, false, true}, .step = 100ms}, nullptr, {500ms, 400ms, 300ms}, 2},
        {"only the pointer, until the limit", {.step = 200ms}, "AcquireNextFrame: timed out", {500ms, 300ms, 100ms, 0ms}, 4},
        {"an image just as the limit ends", {.images = {false, false, true}, .step = 250ms}, nullptr, {500ms, 250ms, 0ms}, 2},
        {"the wait fails", {.images = {true}, .acquire_failure = AppError::screen_capture("AcquireNextFrame: lost")},
         "AcquireNextFrame: lost", {500ms}, 0},
        {"handing back fails", {.images = {false}, .release_failure = AppError::screen_capture("ReleaseFrame: lost")},
         "ReleaseFrame: lost", {500ms}, 1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        auto held = acquire_desktop_image(c.frames.source(), 500ms, timed_out);
        if (c.error == nullptr) {
            EXPECT_TRUE(held.has_value()) << held.error().message();
        } else {
            ASSERT_FALSE(held.has_value());
            EXPECT_EQ(held.error().message(), c.error);
        }
        EXPECT_EQ(c.frames.waits, c.waits);
        EXPECT_EQ(c.frames.released, c.released);
    }
}

}  // namespace
}  // namespace vantrel::screen
