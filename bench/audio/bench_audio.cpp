#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/deepgram/response.h"
#include "audio/processing.h"

namespace {

using namespace vantrel::audio;

// One capture callback's worth of stereo float at the device's rate through the whole chain:
// downmix, resample to 16 kHz, 16-bit PCM. 48 kHz takes the whole-step path, 44.1 kHz the
// interpolating one.
void convert_stereo(benchmark::State& state, std::uint32_t rate) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::vector<float> interleaved(frames * 2);
    for (std::size_t i = 0; i < interleaved.size(); ++i) interleaved[i] = 0.5F * std::sin(static_cast<float>(i) * 0.01F);
    ResamplerState resampler;
    for (auto _ : state) {
        const auto mono = downmix_to_mono(interleaved, 2);
        const auto resampled = resample_linear(mono, rate, TARGET_SAMPLE_RATE, resampler);
        auto pcm = f32_to_pcm16_le(resampled);
        benchmark::DoNotOptimize(pcm.data());
    }
    const double audio_seconds = static_cast<double>(frames) / static_cast<double>(rate);
    // Seconds of audio per second of CPU: how many times faster than real time one core converts.
    state.counters["x_real_time"] =
        benchmark::Counter(audio_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}

void BM_Convert48kStereoTo16kMono(benchmark::State& state) { convert_stereo(state, 48000); }
BENCHMARK(BM_Convert48kStereoTo16kMono)->Arg(480)->Arg(4800);

void BM_Convert44k1StereoTo16kMono(benchmark::State& state) { convert_stereo(state, 44100); }
BENCHMARK(BM_Convert44k1StereoTo16kMono)->Arg(441)->Arg(4410);

void BM_ParseTypicalResult(benchmark::State& state) {
    const std::string message =
        R"({"type":"Results","channel_index":[0,1],"duration":1.02,"start":12.5,"is_final":true,"speech_final":false,)"
        R"("channel":{"alternatives":[{"transcript":"tell me about a time you had to resolve a conflict in your team",)"
        R"("confidence":0.9921875,"words":[{"word":"tell","start":12.5,"end":12.7,"confidence":0.99},)"
        R"({"word":"me","start":12.7,"end":12.8,"confidence":0.98},{"word":"about","start":12.8,"end":13.0,"confidence":0.99}]}]},)"
        R"("metadata":{"request_id":"5a7c","model_info":{"name":"general","version":"2024","arch":"nova-3"}},"from_finalize":false})";
    for (auto _ : state) {
        auto parsed = parse_deepgram_response(message);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ParseTypicalResult);

}  // namespace

BENCHMARK_MAIN();
