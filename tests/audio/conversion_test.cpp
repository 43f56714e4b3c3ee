#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/processing.h"

namespace vantrel::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<float> ramp(std::size_t n, float scale = 0.001F) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * scale;
    return v;
}

TEST(Downmix, MeanOfEachWholeFrame) {
    const std::vector<float> stereo{0.2F, 0.4F};
    EXPECT_THAT(downmix_to_mono(stereo, 2), ElementsAre((0.2F + 0.4F) / 2.0F));

    const std::vector<float> five{0.1F, 0.3F, -1.0F, 0.5F, 0.9F};
    EXPECT_THAT(downmix_to_mono(five, 2), ElementsAre((0.1F + 0.3F) / 2.0F, (-1.0F + 0.5F) / 2.0F));

    const std::vector<float> mono{0.25F, -0.5F, 1.5F};
    EXPECT_THAT(downmix_to_mono(mono, 1), ElementsAreArray(mono));

    // Summed in channel order in float: ((a + b) + c) / 3, not a + (b + c).
    const std::vector<float> three{1e8F, -1e8F, 1.0F};
    EXPECT_THAT(downmix_to_mono(three, 3), ElementsAre(1.0F / 3.0F));
    EXPECT_TRUE(downmix_to_mono(stereo, 0).empty());
}

TEST(Resample, EqualOrZeroRatesLeaveTheStateAlone) {
    const auto input = ramp(7);
    struct Case {
        std::uint32_t from, to;
        bool copy;
    };
    for (const Case c : {Case{16000, 16000, true}, Case{0, 16000, false}, Case{48000, 0, false}, Case{0, 0, false}}) {
        ResamplerState state{1.5, 0.75F};
        const auto out = resample_linear(input, c.from, c.to, state);
        if (c.copy) {
            EXPECT_THAT(out, ElementsAreArray(input));
        } else {
            EXPECT_TRUE(out.empty());
        }
        EXPECT_EQ(state.position, 1.5);
        EXPECT_EQ(state.last_sample, 0.75F);
    }
}

TEST(Resample, FortyEightKilohertzTakesEveryThirdSampleOneLate) {
    const auto first = ramp(480);
    ResamplerState state;
    const auto out = resample_linear(first, 48000, 16000, state);
    ASSERT_EQ(out.size(), 160U);
    EXPECT_EQ(out[0], 0.0F);
    for (std::size_t k = 1; k < out.size(); ++k) EXPECT_EQ(out[k], first[3 * k - 1]) << k;
    EXPECT_EQ(out.back(), first[476]);
    EXPECT_EQ(state.position, 0.0);
    EXPECT_EQ(state.last_sample, first[479]);

    const auto second = ramp(6, -0.01F);
    const auto next = resample_linear(second, 48000, 16000, state);
    EXPECT_THAT(next, ElementsAre(first[479], second[2]));
}

TEST(Resample, ShortAndEmptyBlocksCarryThePosition) {
    ResamplerState state{2.5, 0.5F};
    const std::vector<float> two{0.1F, 0.2F};
    EXPECT_TRUE(resample_linear(two, 44100, 16000, state).empty());
    EXPECT_DOUBLE_EQ(state.position, 0.5);
    EXPECT_EQ(state.last_sample, 0.2F);

    const ResamplerState before = state;
    EXPECT_TRUE(resample_linear({}, 44100, 16000, state).empty());
    EXPECT_EQ(state.position, before.position);
    EXPECT_EQ(state.last_sample, before.last_sample);
}

// The interpolation step by step, in the order and the precisions it is defined with.
std::vector<float> reference_resample(const std::vector<float>& input, std::uint32_t from, std::uint32_t to,
                                      ResamplerState& state) {
    const double ratio = static_cast<double>(from) / static_cast<double>(to);
    std::vector<float> out;
    double p = state.position;
    while (static_cast<std::size_t>(p) < input.size()) {
        const auto i = static_cast<std::size_t>(p);
        const float prev = i == 0 ? state.last_sample : input[i - 1];
        const auto frac = static_cast<float>(p - static_cast<double>(i));
        volatile float scaled = (input[i] - prev) * frac;  // rounded before the add
        out.push_back(scaled + prev);
        p += ratio;
    }
    state.position = p - static_cast<double>(input.size());
    if (!input.empty()) state.last_sample = input.back();
    return out;
}

TEST(Resample, MatchesTheStepByStepDefinitionBitForBit) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.5F, 1.5F);
    std::vector<float> input(1001);
    for (auto& s : input) s = sample(random);
    for (const std::uint32_t rate : {48000U, 96000U, 32000U, 44100U, 22050U, 11025U}) {
        for (const ResamplerState start : {ResamplerState{0.0, 0.3F}, ResamplerState{2.0, -0.4F}, ResamplerState{0.5, 0.1F}}) {
            ResamplerState expected_state = start;
            ResamplerState state = start;
            const auto expected = reference_resample(input, rate, TARGET_SAMPLE_RATE, expected_state);
            const auto out = resample_linear(input, rate, TARGET_SAMPLE_RATE, state);
            ASSERT_EQ(out.size(), expected.size()) << rate;
            for (std::size_t k = 0; k < out.size(); ++k) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k]), std::bit_cast<std::uint32_t>(expected[k])) << rate << " " << k;
            }
            EXPECT_EQ(state.position, expected_state.position);
            EXPECT_EQ(state.last_sample, expected_state.last_sample);
        }
    }
}

// Splitting a stream into blocks gives the samples of the whole block, for any split.
TEST(Resample, BlockSplitEqualsWhole) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> sample(-1.0F, 1.0F);
    for (const std::uint32_t rate : {48000U, 44100U, 22050U, 8000U, 96000U}) {
        std::vector<float> input(4000);
        for (auto& s : input) s = sample(random);
        ResamplerState whole_state;
        const auto whole = resample_linear(input, rate, TARGET_SAMPLE_RATE, whole_state);
        for (int trial = 0; trial < 50; ++trial) {
            ResamplerState state;
            std::vector<float> joined;
            std::size_t at = 0;
            while (at < input.size()) {
                const std::size_t len = std::min<std::size_t>(random() % 700, input.size() - at);
                const auto part = resample_linear(std::span(input).subspan(at, len), rate, TARGET_SAMPLE_RATE, state);
                joined.insert(joined.end(), part.begin(), part.end());
                at += len;
            }
            ASSERT_EQ(joined.size(), whole.size()) << rate;
            // The carried position is rebased per block, so a fraction may differ in its last bits.
            for (std::size_t k = 0; k < whole.size(); ++k) ASSERT_NEAR(joined[k], whole[k], 1e-5F) << rate << " " << k;
            if (rate % TARGET_SAMPLE_RATE == 0) {
                ASSERT_EQ(joined, whole);
            }
            EXPECT_NEAR(state.position, whole_state.position, 1e-6);
            EXPECT_EQ(state.last_sample, whole_state.last_sample);
        }
    }
}

TEST(Pcm16, ClampScaleTruncateLittleEndian) {
    struct Case {
        float in;
        std::uint8_t lo, hi;
    };
    const Case cases[] = {
        {1.0F, 0xFF, 0x7F},   {-1.0F, 0x01, 0x80}, {2.0F, 0xFF, 0x7F},    {-2.0F, 0x01, 0x80},
        {0.5F, 0xFF, 0x3F},   {-0.5F, 0x01, 0xC0}, {0.00002F, 0x00, 0x00}, {0.0F, 0x00, 0x00},
        {std::numeric_limits<float>::quiet_NaN(), 0x00, 0x00},
        {-std::numeric_limits<float>::quiet_NaN(), 0x00, 0x00},
        {std::numeric_limits<float>::infinity(), 0xFF, 0x7F},
        {-std::numeric_limits<float>::infinity(), 0x01, 0x80},
        {1e30F, 0xFF, 0x7F},
    };
    // Nine copies of each value: eight take the wide path, the ninth the one-by-one path.
    for (const auto& c : cases) {
        const std::vector<float> input(9, c.in);
        std::vector<std::uint8_t> expected;
        for (int i = 0; i < 9; ++i) {
            expected.push_back(c.lo);
            expected.push_back(c.hi);
        }
        EXPECT_THAT(f32_to_pcm16_le(input), ElementsAreArray(expected)) << c.in;
    }
    EXPECT_TRUE(f32_to_pcm16_le({}).empty());
}

}  // namespace
}  // namespace vantrel::audio
