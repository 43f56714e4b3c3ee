#pragma once
// Conversion of captured float audio to the one wire format every speech session announces:
// 16-bit signed little-endian PCM, mono, TARGET_SAMPLE_RATE samples per second, no header.
#include <cstdint>
#include <span>
#include <vector>

namespace vantrel::audio {

inline constexpr std::uint32_t TARGET_SAMPLE_RATE = 16000;

// Carries the linear resampler from one block to the next of one continuous input stream.
// Create it fresh when a stream opens; never share it between streams.
struct ResamplerState {
    double position = 0.0;    // read position in input samples, from the next block's first sample
    float last_sample = 0.0F;  // the previous block's last sample: index -1 of the next block
};

// Mean of each whole interleaved frame, summed in channel order in float; a trailing partial frame
// is ignored. A channel count of 0 gives nothing.
std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint16_t channels);

// Straight-line interpolation without a filter; blocks join as if they were one long block.
// Equal rates copy the input and leave the state alone; a rate of 0 gives nothing and leaves it too.
std::vector<float> resample_linear(std::span<const float> input, std::uint32_t input_rate, std::uint32_t output_rate,
                                   ResamplerState& state);

// Clamp to [-1, 1], scale by 32767 and truncate toward zero; NaN gives 0. Two bytes per sample,
// low byte first, so -32768 never appears.
std::vector<std::uint8_t> f32_to_pcm16_le(std::span<const float> samples);

}  // namespace vantrel::audio
