// The per-buffer cost on the capture threads: one 10 ms block at 48 kHz stereo, as the microphone
// callback and the loopback packet conversion see it. The counter "period_pct" is the cost as a
// percentage of the 10 ms the block lasts (the goal is below 1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/mic.h"
#include "audio/system.h"

namespace {

using namespace vantrel;

constexpr std::size_t FRAMES = 480;  // 10 ms at 48 kHz
constexpr double PERIODS_PER_PERCENT = 10000.0;  // 1 % of 10 ms is 100 us: 10,000 of them in a second

std::vector<float> tone_block() {
    std::vector<float> samples(FRAMES * 2);
    for (std::size_t i = 0; i < FRAMES; ++i) {
        samples[2 * i] = samples[2 * i + 1] = 0.3F * static_cast<float>(std::sin(0.13 * double(i)));
    }
    return samples;
}

void report_share(benchmark::State& state) {
    // Seconds per block, times 10,000: the percentage of a 10 ms period.
    state.counters["period_pct"] = benchmark::Counter(double(state.iterations()) / PERIODS_PER_PERCENT,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OnMicData(benchmark::State& state) {
    auto [sender, receiver] = audio::make_audio_channel();
    audio::MicCallbackContext context(sender, 48000, 2);
    const auto block = tone_block();
    for (auto _ : state) {
        audio::on_mic_data(context, block);
        benchmark::DoNotOptimize(receiver.try_receive());  // keep the channel from filling up
    }
    report_share(state);
}
BENCHMARK(BM_OnMicData);

void BM_ConvertLoopbackPacket(benchmark::State& state) {
    const auto block = tone_block();
    std::vector<std::uint8_t> bytes(block.size() * sizeof(float));
    std::memcpy(bytes.data(), block.data(), bytes.size());
    audio::LoopbackResampler resampler{0.0, 48000, audio::TARGET_SAMPLE_RATE, 0.0F};
    for (auto _ : state) {
        auto pcm = audio::convert_loopback_packet(bytes.data(), bytes.size(), FRAMES, 2, 32, audio::SampleFormat::F32,
                                                  resampler);
        benchmark::DoNotOptimize(pcm.data());
    }
    report_share(state);
}
BENCHMARK(BM_ConvertLoopbackPacket);

}  // namespace

BENCHMARK_MAIN();
