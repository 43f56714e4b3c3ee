// Built with -ffp-contract=off: the interpolation must round after the multiply, as two separate
// float operations, so that every build produces the same samples.
#include "audio/processing.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::audio {

namespace {

// With the channel count as a compile-time constant the compiler unrolls the frame and vectorises
// across frames; the common stereo case gets that, every other count the same loop at run time.
template <class Count>
void downmix_frames(const float* __restrict in, float* __restrict out, std::size_t frames, Count channels) {
    const auto divisor = static_cast<float>(channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = in[frame * channels];
        for (std::uint16_t c = 1; c < channels; ++c) sum += in[frame * channels + c];
        out[frame] = sum / divisor;
    }
}

}  // namespace

std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint16_t channels) {
    if (channels == 0) return {};
    const std::size_t frames = interleaved.size() / channels;
    std::vector<float> mono(frames);
    const float* in = interleaved.data();
    if (channels == 1) std::copy_n(in, frames, mono.data());
    else if (channels == 2) downmix_frames(in, mono.data(), frames, std::integral_constant<std::uint16_t, 2>{});
    else downmix_frames(in, mono.data(), frames, channels);
    return mono;
}

namespace {

// The resampler's output: written through a raw pointer, grown only in the rare case that the
// carried position lets one more sample in than n / ratio.
class Output {
public:
    explicit Output(std::size_t capacity) : samples_(capacity), at_(samples_.data()), end_(at_ + capacity) {}

    void push(float sample) {
        if (at_ == end_) grow();
        *at_++ = sample;
    }

    // Room for `count` more samples in a row, for the caller to write through the pointer.
    float* extend(std::size_t count) {
        const auto used = static_cast<std::size_t>(at_ - samples_.data());
        if (samples_.size() < used + count) {
            samples_.resize(used + count);
            end_ = samples_.data() + samples_.size();
        }
        at_ = samples_.data() + used + count;
        return samples_.data() + used;
    }

    std::vector<float> take() && {
        samples_.resize(static_cast<std::size_t>(at_ - samples_.data()));
        return std::move(samples_);
    }

private:
    void grow() {
        const std::size_t used = samples_.size();
        samples_.resize(used + 1 + used / 8);
        at_ = samples_.data() + used;
        end_ = samples_.data() + samples_.size();
    }

    std::vector<float> samples_;
    float* at_;
    float* end_;
};

}  // namespace

std::vector<float> resample_linear(std::span<const float> input, std::uint32_t input_rate, std::uint32_t output_rate,
                                   ResamplerState& state) {
    // A zero rate has no meaningful step: 0 would never advance, infinity never emit.
    if (input_rate == 0 || output_rate == 0) return {};
    if (input_rate == output_rate) return {input.begin(), input.end()};

    const double ratio = static_cast<double>(input_rate) / static_cast<double>(output_rate);
    const std::size_t n = input.size();
    const float* in = input.data();
    const float carried = state.last_sample;
    Output output(static_cast<std::size_t>(std::ceil(static_cast<double>(n) / ratio)));

    double p = state.position;
    if (input_rate % output_rate == 0 && p == std::floor(p)) {
        // A whole step from a whole position (48 kHz to 16 kHz): every position stays a whole
        // number, exactly as the running sum below would give it, and every fraction is 0.
        const std::size_t step = input_rate / output_rate;
        auto i = static_cast<std::size_t>(p);
        if (i == 0 && n > 0) {
            output.push((in[0] - carried) * 0.0F + carried);
            i = step;
        }
        if (i < n) {
            const std::size_t count = (n - 1 - i) / step + 1;
            float* out = output.extend(count);
            for (std::size_t k = 0; k < count; ++k, i += step) out[k] = (in[i] - in[i - 1]) * 0.0F + in[i - 1];
        }
        p = static_cast<double>(i);
    } else {
        for (;;) {
            // p is never negative: the signed conversion gives the same whole number, and faster.
            const auto i = static_cast<std::size_t>(static_cast<std::int64_t>(p));
            if (i >= n) break;
            const float prev = i == 0 ? carried : in[i - 1];
            const auto frac = static_cast<float>(p - static_cast<double>(i));
            output.push((in[i] - prev) * frac + prev);
            p += ratio;
        }
    }
    state.position = p - static_cast<double>(n);
    if (n > 0) state.last_sample = in[n - 1];
    return std::move(output).take();
}

std::vector<std::uint8_t> f32_to_pcm16_le(std::span<const float> samples) {
    const std::size_t n = samples.size();
    std::vector<std::uint8_t> bytes(n * 2);
    const float* in = samples.data();
    std::uint8_t* out = bytes.data();
    std::size_t k = 0;
#if defined(__SSE2__)
    // Eight samples at a time, the same operations as the loop below: NaN to 0 (the ordered
    // compare is false only for NaN), clamp, scale, truncate; packing cannot saturate within
    // +-32767, and x86 stores little-endian.
    const __m128 low = _mm_set1_ps(-1.0F);
    const __m128 high = _mm_set1_ps(1.0F);
    const __m128 scale = _mm_set1_ps(32767.0F);
    auto convert = [&](__m128 x) {
        x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
        return _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(x, low), high), scale));
    };
    for (; k + 8 <= n; k += 8) {
        const __m128i packed = _mm_packs_epi32(convert(_mm_loadu_ps(in + k)), convert(_mm_loadu_ps(in + k + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), packed);
    }
#endif
    for (; k < n; ++k) {
        // Comparisons with NaN are false, so NaN passes the clamp; it becomes 0 before the cast,
        // since casting a NaN to an integer is undefined.
        float x = in[k];
        x = x < -1.0F ? -1.0F : x;
        x = x > 1.0F ? 1.0F : x;
        const auto value = std::isnan(x) ? std::int16_t{0} : static_cast<std::int16_t>(x * 32767.0F);
        const auto bits = static_cast<std::uint16_t>(value);
        out[2 * k] = static_cast<std::uint8_t>(bits & 0xFFU);
        out[2 * k + 1] = static_cast<std::uint8_t>(bits >> 8U);
    }
    return bytes;
}

}  // namespace vantrel::audio
