// Base64 and JPEG steps: the exact alphabet and padding, and the JPEG's form.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "jpeg_probe.h"
#include "screen/base64.h"
#include "screen/jpeg.h"

namespace vantrel::screen {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Base64, MatchesTheStandardVectors) {
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},  // the two last letters of the alphabet, not the URL-safe ones
    };
    for (auto [input, expected] : vectors) EXPECT_EQ(base64_encode(bytes_of(input)), expected);
}

TEST(Base64, LongInputIsOneUnbrokenLine) {
    std::vector<std::uint8_t> bytes(100'001);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(probe::base64_decode(text), bytes);
}

struct Painted {
    std::uint32_t width, height;
    std::vector<std::uint8_t> bgra;
    [[nodiscard]] PixelView view() const { return {bgra.data(), width, height, std::size_t{width} * 4}; }
};

// Flat 16-pixel blocks of colour in a repeating palette; alpha as given.
Painted blocks(std::uint32_t width, std::uint32_t height, std::uint8_t alpha) {
    static constexpr probe::Colour palette[] = {{10, 20, 230}, {240, 120, 0}, {60, 200, 60}, {128, 128, 128}};
    Painted p{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto& c = palette[(x / 16 + y / 16) % 4];
            auto* px = &p.bgra[(std::size_t{y} * width + x) * 4];
            px[0] = static_cast<std::uint8_t>(c.blue);
            px[1] = static_cast<std::uint8_t>(c.green);
            px[2] = static_cast<std::uint8_t>(c.red);
            px[3] = alpha;
        }
    }
    return p;
}

TEST(Jpeg, IsBaselineQuality85With420ChromaAtFullSize) {
    const Painted picture = blocks(200, 120, 255);
    auto jpeg = encode_jpeg(picture.view());
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error().display();
    const auto decoded = probe::decode_jpeg(jpeg->bytes());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 200);
    EXPECT_EQ(decoded->height, 120);
    EXPECT_EQ(decoded->subsampling, TJSAMP_420);
    EXPECT_EQ(decoded->frame_marker, 0xC0);
    // The standard luminance table's DC entry (16) scaled for quality 85: 16 * 30 / 100, rounded.
    EXPECT_EQ(decoded->luma_dc_quant, 5);
    for (std::uint32_t y = 8; y < 120; y += 16) {
        for (std::uint32_t x = 8; x < 200; x += 16) {
            const auto* px = &picture.bgra[(std::size_t{y} * 200 + x) * 4];
            EXPECT_TRUE(probe::near(decoded->at(static_cast<int>(x), static_cast<int>(y)), {px[0], px[1], px[2]}))
                << x << "," << y;
        }
    }
}

TEST(Jpeg, IgnoresAlpha) {
    auto opaque = encode_jpeg(blocks(64, 64, 255).view());
    auto clear = encode_jpeg(blocks(64, 64, 0).view());
    ASSERT_TRUE(opaque && clear);
    EXPECT_TRUE(std::ranges::equal(opaque->bytes(), clear->bytes()));
}

// Small or noisy pictures outgrow the one-byte-per-pixel start and make the encoder grow its buffer.
TEST(Jpeg, OutgrowsItsFirstBufferIntact) {
    std::mt19937 random(7);
    for (std::uint32_t side : {1u, 8u, 40u}) {
        Painted noise{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4)};
        for (auto& b : noise.bgra) b = static_cast<std::uint8_t>(random());
        auto jpeg = encode_jpeg(noise.view());
        ASSERT_TRUE(jpeg.has_value()) << side;
        EXPECT_GT(jpeg->bytes().size(), std::size_t{side} * side);
        const auto decoded = probe::decode_jpeg(jpeg->bytes());
        ASSERT_TRUE(decoded.has_value()) << side;
        EXPECT_EQ(decoded->width, static_cast<int>(side));
    }
}

TEST(Jpeg, RefusesSizesAJpegCannotHold) {
    const std::vector<std::uint8_t> row(65'536 * 4);
    for (PixelView view : {PixelView{row.data(), 65'536, 1, row.size()}, PixelView{row.data(), 0, 0, 0}}) {
        auto jpeg = encode_jpeg(view);
        ASSERT_FALSE(jpeg.has_value());
        EXPECT_TRUE(jpeg.error().message().starts_with("JPEG encoding failed: ")) << jpeg.error().message();
    }
}

}  // namespace
}  // namespace vantrel::screen
