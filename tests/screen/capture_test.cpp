// The neutral capture road with fake grabbers: packing, path order, the fall-back line and the
// command's answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "commands/screen.h"
#include "diagnostics.h"
#include "jpeg_probe.h"
#include "screen/capture.h"
#include "screen/frame.h"

namespace vantrel::screen {
namespace {

constexpr std::uint8_t POISON = 0xA5;
constexpr probe::Colour QUADRANTS[4] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 240}};

// A frame whose rows are `pitch` bytes apart: four flat quadrants, the padding poisoned, alpha 0.
Frame quadrant_frame(std::uint32_t width, std::uint32_t height, std::size_t pitch) {
    auto memory = std::make_shared<std::vector<std::uint8_t>>(pitch * height, POISON);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto& c = QUADRANTS[(y >= height / 2) * 2 + (x >= width / 2)];
            auto* p = memory->data() + y * pitch + x * 4;
            p[0] = static_cast<std::uint8_t>(c.blue);
            p[1] = static_cast<std::uint8_t>(c.green);
            p[2] = static_cast<std::uint8_t>(c.red);
            p[3] = 0;
        }
    }
    return {{memory->data(), width, height, pitch}, memory};
}

class FakeGrabber final : public FrameGrabber {
public:
    FakeGrabber(std::string name, std::function<Result<Frame>()> grab) : name_(std::move(name)), grab_(std::move(grab)) {}
    [[nodiscard]] std::string_view name() const override { return name_; }
    Result<Frame> grab() override {
        ++calls;
        return grab_();
    }
    int calls = 0;

private:
    std::string name_;
    std::function<Result<Frame>()> grab_;
};

std::function<Result<Frame>()> frame_of(std::uint32_t width, std::uint32_t height, std::size_t pitch) {
    return [=]() -> Result<Frame> { return quadrant_frame(width, height, pitch); };
}
std::function<Result<Frame>()> failing(std::string text) {
    return [=]() -> Result<Frame> { return fail(AppError::screen_capture(text)); };
}

struct CapturedLines {
    std::vector<std::pair<diag::Stream, std::string>> lines;
    CapturedLines() {
        diag::set_sink([this](diag::Stream stream, std::string_view line) { lines.emplace_back(stream, line); });
    }
    ~CapturedLines() { diag::set_sink({}); }
};

probe::Decoded decode_base64_jpeg(const std::string& text) {
    auto decoded = probe::decode_jpeg(probe::base64_decode(text));
    EXPECT_TRUE(decoded.has_value());
    return decoded.value_or(probe::Decoded{});
}

TEST(PackRows, DropsRowPaddingAndKeepsEveryPixel) {
    struct Case {
        std::uint32_t width, height;
        std::size_t pitch;
    };
    for (const auto& c : {Case{3, 2, 12}, Case{3, 2, 16}, Case{5, 3, 64}, Case{1, 1, 4}, Case{17, 9, 17 * 4 + 4}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " pitch " + std::to_string(c.pitch));
        const Frame frame = quadrant_frame(c.width, c.height, c.pitch);
        auto picture = pack_rows(frame.pixels);
        ASSERT_TRUE(picture.has_value());
        const auto bytes = picture->bytes();
        ASSERT_EQ(bytes.size(), std::size_t{c.width} * c.height * 4);
        for (std::uint32_t y = 0; y < c.height; ++y) {
            const auto* source = frame.pixels.data + y * c.pitch;
            const auto* target = bytes.data() + std::size_t{y} * c.width * 4;
            EXPECT_TRUE(std::equal(source, source + c.width * 4, target)) << "row " << y;
        }
        EXPECT_EQ(std::ranges::count(bytes, POISON), 0);
    }
}

TEST(PackRows, RefusesAPitchShorterThanARow) {
    const Frame frame = quadrant_frame(4, 2, 16);
    auto picture = pack_rows({frame.pixels.data, 4, 2, 12});
    ASSERT_FALSE(picture.has_value());
    EXPECT_EQ(picture.error().kind(), AppError::Kind::ScreenCapture);
}

TEST(CaptureWith, PaddedFrameBecomesAJpegOfItsOwnSizeAndColours) {
    FakeGrabber grabber("fake", frame_of(96, 64, 96 * 4 + 40));
    auto text = capture_with(grabber);
    ASSERT_TRUE(text.has_value()) << text.error().display();
    const auto jpeg = decode_base64_jpeg(*text);
    EXPECT_EQ(jpeg.width, 96);
    EXPECT_EQ(jpeg.height, 64);
    EXPECT_EQ(jpeg.subsampling, TJSAMP_420);
    // Poisoned padding read as pixels would tint the right-hand quadrants' edge.
    for (auto [x, y, quadrant] : {std::tuple{12, 12, 0}, {94, 12, 1}, {12, 60, 2}, {94, 60, 3}, {70, 40, 3}}) {
        EXPECT_TRUE(probe::near(jpeg.at(x, y), QUADRANTS[quadrant])) << x << "," << y;
    }
}

TEST(CapturePrimaryScreen, TakesTheFallBackOnlyAfterThePrimaryFailsAndLogsOnce) {
    const std::string prefix = "[screen] MIT-SHM capture failed, falling back to GetImage: Screen capture error: ";
    struct Case {
        const char* what;
        std::function<Result<Frame>()> primary, fallback;
        std::vector<std::string> lines;
        const char* error;  // nullptr: success
        int fallback_calls;
    };
    const std::vector<Case> cases = {
        {"primary answers", frame_of(32, 32, 128), failing("unused"), {}, nullptr, 0},
        {"primary fails", failing("shmat: boom"), frame_of(32, 32, 160), {prefix + "shmat: boom"}, nullptr, 1},
        // An encoding failure belongs to the path that grabbed the frame.
        {"primary frame cannot be encoded", frame_of(70000, 1, 280000), frame_of(16, 16, 64),
         {prefix + "JPEG encoding failed: "}, nullptr, 1},
        {"both fail", failing("shmat: boom"), failing("xcb_get_image: BadMatch"), {prefix + "shmat: boom"},
         "xcb_get_image: BadMatch", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLines log;
        FakeGrabber primary("MIT-SHM", c.primary);
        FakeGrabber fallback("GetImage", c.fallback);
        auto text = capture_primary_screen(primary, fallback);

        EXPECT_EQ(primary.calls, 1);
        EXPECT_EQ(fallback.calls, c.fallback_calls);
        ASSERT_EQ(log.lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(log.lines[i].first, diag::Stream::Err);
            EXPECT_TRUE(log.lines[i].second.starts_with(c.lines[i])) << log.lines[i].second;
        }
        if (c.error) {
            ASSERT_FALSE(text.has_value());
            EXPECT_EQ(text.error().message(), c.error);
        } else {
            ASSERT_TRUE(text.has_value()) << text.error().display();
            EXPECT_FALSE(text->empty());
        }
    }
}

}  // namespace
}  // namespace vantrel::screen

namespace vantrel::commands {
namespace {

TEST(CaptureScreenCommand, WordsTheCaptureOutcomeForThePage) {
    struct Case {
        Result<std::string> captured;
        const char* answer;  // the Base64 text, or the page's error text
    };
    const std::vector<Case> cases = {
        {std::string("/9j/4AAQ"), "/9j/4AAQ"},
        {std::string(), "Screen capture error: screen capture returned empty data"},
        {fail(AppError::screen_capture("GetDIBits returned 0 lines")),
         "Screen capture error: screen capture failed: GetDIBits returned 0 lines"},
    };
    for (const auto& c : cases) {
        auto answer = capture_screen([&] { return c.captured; });
        if (answer) {
            EXPECT_EQ(*answer, c.answer);
        } else {
            EXPECT_EQ(answer.error().kind(), AppError::Kind::ScreenCapture);
            EXPECT_EQ(answer.error().display(), c.answer);
        }
    }
}

// Without a display both X paths fail; the page sees the fall-back's error and stderr the first.
TEST(CaptureScreenCommand, WithoutADisplayFailsThroughBothPaths) {
    const char* saved = std::getenv("DISPLAY");
    const std::string restore = saved ? saved : "";
    setenv("DISPLAY", "", 1);
    std::vector<std::string> lines;
    diag::set_sink([&](diag::Stream, std::string_view line) { lines.emplace_back(line); });
    auto answer = capture_screen();
    diag::set_sink({});
    if (saved) setenv("DISPLAY", restore.c_str(), 1); else unsetenv("DISPLAY");

    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().display().starts_with("Screen capture error: screen capture failed: xcb_connect: "))
        << answer.error().display();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(
        "[screen] MIT-SHM capture failed, falling back to GetImage: Screen capture error: xcb_connect: "))
        << lines[0];
}

}  // namespace
}  // namespace vantrel::commands
