// Built with -ffp-contract=off: the interpolation must round after the multiply, as two separate
// float operations, so that every build produces the same samples.
#include "audio/processing.h"

#include <cmath>

namespace vantrel::audio {

std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint16_t channels) {
    std::vector<float> mono;
    if (channels == 0) return mono;
    const std::size_t frames = interleaved.size() / channels;
    mono.reserve(frames);
    const auto divisor = static_cast<float>(channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float* sample = interleaved.data() + frame * channels;
        float sum = 0.0F;
        for (std::uint16_t c = 0; c < channels; ++c) sum += sample[c];
        mono.push_back(sum / divisor);
    }
    return mono;
}

std::vector<float> resample_linear(std::span<const float> input, std::uint32_t input_rate, std::uint32_t output_rate,
                                   ResamplerState& state) {
    // A zero rate has no meaningful step: 0 would never advance, infinity never emit.
    if (input_rate == 0 || output_rate == 0) return {};
    if (input_rate == output_rate) return {input.begin(), input.end()};

    const double ratio = static_cast<double>(input_rate) / static_cast<double>(output_rate);
    const std::size_t n = input.size();
    std::vector<float> output;
    output.reserve(static_cast<std::size_t>(std::ceil(static_cast<double>(n) / ratio)));

    double p = state.position;
    for (;;) {
        const auto i = static_cast<std::size_t>(p);
        if (i >= n) break;
        const float prev = i == 0 ? state.last_sample : input[i - 1];
        const float cur = input[i];
        const auto frac = static_cast<float>(p - static_cast<double>(i));
        output.push_back((cur - prev) * frac + prev);
        p += ratio;
    }
    state.position = p - static_cast<double>(n);
    if (n > 0) state.last_sample = input[n - 1];
    return output;
}

std::vector<std::uint8_t> f32_to_pcm16_le(std::span<const float> samples) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (const float x : samples) {
        std::int16_t value = 0;
        if (!std::isnan(x)) {
            const float clamped = x < -1.0F ? -1.0F : (x > 1.0F ? 1.0F : x);
            value = static_cast<std::int16_t>(clamped * 32767.0F);
        }
        const auto bits = static_cast<std::uint16_t>(value);
        bytes.push_back(static_cast<std::uint8_t>(bits & 0xFFU));
        bytes.push_back(static_cast<std::uint8_t>(bits >> 8U));
    }
    return bytes;
}

}  // namespace vantrel::audio
