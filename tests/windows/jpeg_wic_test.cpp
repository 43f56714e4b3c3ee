// The WIC JPEG encoder behind the neutral encode_jpeg().
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "jpeg_probe.h"
#include "platform/windows/jpeg_wic.h"
#include "screen/jpeg.h"

namespace vantrel::platform::windows {
namespace {

using testing::Colour;

// Indexed by (lower half)*2 + (right half): top-left, top-right, bottom-left, bottom-right, each
// in blue-green-red order.
constexpr Colour QUADRANTS[4] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 240}};

// Four flat quadrants; row padding poisoned and the spare fourth byte varying, neither of which may
// reach the picture.
std::vector<std::uint8_t> quadrants(std::uint32_t width, std::uint32_t height, std::size_t pitch) {
    // Every byte starts as 0xA5, and the loop writes only the first width*4 bytes of each row, so
    // the padding up to pitch keeps that value.
    std::vector<std::uint8_t> memory(pitch * height, 0xA5);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // In a 96x64 picture pixel (50,10) gets index 0*2+1 = 1, the top-right colour.
            const auto& c = QUADRANTS[(y >= height / 2) * 2 + (x >= width / 2)];
            auto* p = memory.data() + y * pitch + x * 4;
            p[0] = static_cast<std::uint8_t>(c.blue);
            p[1] = static_cast<std::uint8_t>(c.green);
            p[2] = static_cast<std::uint8_t>(c.red);
            // Alpha changes with x and y, wrapping at 256, so any use of it as colour would break
            // the flat quadrants.
            p[3] = static_cast<std::uint8_t>(x * 37 + y);
        }
    }
    return memory;
}

// A linear congruential generator with a fixed seed keeps the top byte of each step, so every run
// encodes the same detailed picture.
std::vector<std::uint8_t> noise(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> memory(std::size_t{width} * height * 4);
    std::uint32_t state = 12345;
    for (auto& byte : memory) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return memory;
}

// Detected through the wine_get_version export that Wine's ntdll carries.
bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WicJpeg, BaselineColourFrameWithChromaHalvedBothWays) {
    testing::ComScope com;
    struct Case {
        std::uint32_t width, height;
        std::size_t pitch;
    };
    // A tight pitch, a pitch with 40 bytes of row padding, and 34x18, no multiple of the 16x16
    // block that 2x2 sampling gives, with 4 bytes of padding.
    for (const auto& c : {Case{96, 64, 96 * 4}, Case{96, 64, 96 * 4 + 40}, Case{34, 18, 34 * 4 + 4}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " pitch " + std::to_string(c.pitch));
        const auto memory = quadrants(c.width, c.height, c.pitch);
        auto jpeg = screen::encode_jpeg({memory.data(), c.width, c.height, c.pitch});
        ASSERT_TRUE(jpeg.has_value()) << jpeg.error().display();

        const auto header = testing::read_frame_header(jpeg->bytes());
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->marker, 0xC0);
        // Three components: luma and two chroma, no alpha.
        EXPECT_EQ(header->components, 3);
        // Each byte is horizontal*16 + vertical: luma 0x22 is 2x2 and both chroma 0x11 are 1x1, so
        // chroma is halved each way.
        EXPECT_EQ(header->sampling, (std::vector<int>{0x22, 0x11, 0x11}));
        EXPECT_EQ(header->width, static_cast<int>(c.width));
        EXPECT_EQ(header->height, static_cast<int>(c.height));

        const auto decoded = testing::decode_jpeg(jpeg->bytes());
        ASSERT_TRUE(decoded.has_value());
        ASSERT_EQ(decoded->width, c.width);
        ASSERT_EQ(decoded->height, c.height);
        const UINT w = c.width, h = c.height;
        const struct {
            UINT x, y;
            int quadrant;
        } points[] = {{w / 4, h / 4, 0}, {w - 2, h / 4, 1}, {w / 4, h - 2, 2}, {w - 2, h - 2, 3}};
        for (const auto& p : points) {
            EXPECT_TRUE(testing::close_to(decoded->at(p.x, p.y), QUADRANTS[p.quadrant])) << p.x << "," << p.y;
        }
    }
}

// A small picture's headers alone take more than the one byte per pixel the output starts with,
// so the buffer must grow, several times, and keep what was written before.
TEST(WicJpeg, OutputGrowsPastItsFirstRoom) {
    testing::ComScope com;
    std::vector<std::uint8_t> memory(16 * 8 * 4);
    // Offset 2 of each four-byte pixel is red; blue, green and alpha stay zero.
    for (std::size_t i = 0; i < memory.size(); i += 4) memory[i + 2] = 200;  // red
    auto jpeg = screen::encode_jpeg({memory.data(), 16, 8, 64});
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error().display();
    // 4*16*8 = 512 bytes, four times the 128 the output starts with.
    EXPECT_GT(jpeg->bytes().size(), 4u * 16u * 8u);
    const auto decoded = testing::decode_jpeg(jpeg->bytes());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 16u);
    EXPECT_EQ(decoded->height, 8u);
    EXPECT_TRUE(testing::close_to(decoded->at(9, 5), {0, 0, 200}));
    // Ending in the end-of-image marker 0xFF 0xD9 shows the stream was written through to its last
    // byte.
    const auto tail = jpeg->bytes().last(2);
    EXPECT_EQ(tail[0], 0xFF);
    EXPECT_EQ(tail[1], 0xD9);
}

TEST(WicJpeg, HigherQualityGivesALargerFile) {
    // Wine's encoder takes the option and then encodes every picture at its own fixed quality.
    if (running_under_wine()) GTEST_SKIP() << "Wine's WIC JPEG encoder ignores ImageQuality";
    const auto memory = noise(128, 128);
    const screen::PixelView view{memory.data(), 128, 128, 128 * 4};
    // The neutral encoder's default is checked only through size: its file must fall strictly
    // between those at quality 50 and 100.
    auto at_85 = screen::encode_jpeg(view);
    auto at_100 = encode_jpeg_wic(view, 100);
    auto at_50 = encode_jpeg_wic(view, 50);
    ASSERT_TRUE(at_85 && at_100 && at_50);
    EXPECT_LT(at_85->bytes().size(), at_100->bytes().size());
    EXPECT_LT(at_50->bytes().size(), at_85->bytes().size());
}

TEST(WicJpeg, RefusedPicturesNameTheEncoder) {
    const auto memory = quadrants(8, 8, 32);
    // A pitch of 28 is four bytes short of the 32 an 8-pixel row takes.
    const screen::PixelView cases[] = {
        {memory.data(), 0, 0, 0},   // nothing to encode
        {memory.data(), 8, 8, 28},  // rows overlap
    };
    for (const auto& view : cases) {
        auto jpeg = screen::encode_jpeg(view);
        ASSERT_FALSE(jpeg.has_value());
        EXPECT_EQ(jpeg.error().kind(), AppError::Kind::ScreenCapture);
        EXPECT_TRUE(jpeg.error().message().starts_with("JPEG encoding failed: ")) << jpeg.error().message();
    }
}

// What a fresh CoInitializeEx answers on this thread after an encoding: S_OK when the encoder left
// no COM behind, S_FALSE when the thread's own apartment is still there.
TEST(WicJpeg, LeavesTheThreadsComAsItFoundIt) {
    const auto memory = quadrants(16, 16, 64);
    const screen::PixelView view{memory.data(), 16, 16, 64};
    struct Case {
        const char* what;
        bool own_apartment;
        HRESULT afterwards;
    };
    // Each case runs on a fresh thread, which starts with no COM; the join makes encoded and
    // afterwards safe to read.
    for (const auto& c : {Case{"thread without COM", false, S_OK}, Case{"single-threaded apartment", true, S_FALSE}}) {
        SCOPED_TRACE(c.what);
        bool encoded = false;
        HRESULT afterwards = E_FAIL;
        std::thread([&] {
            // Without an apartment of its own, own is E_FAIL, so the last line calls no
            // CoUninitialize.
            const HRESULT own = c.own_apartment ? CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
            encoded = screen::encode_jpeg(view).has_value();
            afterwards = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            // Every successful CoInitializeEx, S_FALSE included, needs its own CoUninitialize; the
            // probe's is undone before the thread's own.
            if (SUCCEEDED(afterwards)) CoUninitialize();
            if (SUCCEEDED(own)) CoUninitialize();
        }).join();
        EXPECT_TRUE(encoded);
        EXPECT_EQ(afterwards, c.afterwards);
    }
}

}  // namespace
}  // namespace vantrel::platform::windows
