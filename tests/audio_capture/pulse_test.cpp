// End to end on a PulseAudio server that the audio lane starts: tones played into the microphone's
// feed and into the default sink come back as 16 kHz mono PCM at the tone's frequency.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <atomic>
#include <future>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>

#include "commands/audio.h"
#include "commands/system_audio.h"
#include "fakes.h"
#include "platform/linux/pulse_connection.h"
#include "support/session_harness.h"
#include "support/speech_server.h"

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

bool has_sink(const char* name) {
    auto connection = platform::pulse::ThreadedConnection::connect("vantrel-test", std::chrono::milliseconds(1000));
    return connection && platform::pulse::sink_format(*connection, name).has_value();
}

// Plays a sine tone into a sink until destroyed.
class TonePlayer {
public:
    TonePlayer(const char* sink, double frequency) {
        thread_ = std::thread([this, sink, frequency] {
            const pa_sample_spec sample{PA_SAMPLE_FLOAT32LE, 48000, 1};
            // A null sink runs at the latency its clients ask for; the default would deliver its
            // monitor's audio in bursts of seconds.
            pa_buffer_attr attributes{};
            attributes.maxlength = static_cast<std::uint32_t>(-1);
            attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &sample));
            attributes.prebuf = static_cast<std::uint32_t>(-1);
            attributes.minreq = static_cast<std::uint32_t>(-1);
            int error = 0;
            pa_simple* out = pa_simple_new(nullptr, "vantrel-test", PA_STREAM_PLAYBACK, sink, "tone", &sample, nullptr,
                                           &attributes, &error);
            if (out == nullptr) {
                playing_.set_value();
                return;
            }
            bool told = false;
            std::vector<float> block(480);
            std::size_t n = 0;
            while (!stop_) {
                for (auto& sample : block) {
                    sample = 0.2F * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * double(n++) / 48000.0));
                }
                if (pa_simple_write(out, block.data(), block.size() * sizeof(float), &error) < 0) break;
                if (!told && n >= 48000 / 10) {
                    told = true;
                    playing_.set_value();
                }
            }
            if (!told) playing_.set_value();
            pa_simple_free(out);
        });
        playing_.get_future().wait();
    }
    ~TonePlayer() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::promise<void> playing_;
    std::thread thread_;
};

// Power of one frequency in 16 kHz samples (Goertzel).
double power_at(const std::vector<std::int16_t>& samples, double frequency) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / 16000.0);
    double s1 = 0.0;
    double s2 = 0.0;
    for (auto sample : samples) {
        const double s0 = double(sample) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

struct Captured {
    std::size_t bytes = 0;  // from the first chunk on
    std::optional<Clock::time_point> first_chunk;
    std::vector<std::int16_t> samples;
    double seconds = 0;
    std::chrono::milliseconds stop_took{0};
};

class PulseEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_sink("vantrel_mic_feed")) GTEST_SKIP() << "no PulseAudio server of the audio lane is reachable";
        audio.open_session = [this](const shell::AppHandle&, const std::string&, std::string_view) -> Result<audio::AudioSender> {
            auto [sender, receiver] = audio::make_audio_channel();
            std::lock_guard lock(mutex);
            receivers.push_back(std::move(receiver));
            return sender;
        };
        audio.input_host = platform::default_audio_input_host(std::chrono::milliseconds(2000));
        audio.project_folder = VANTREL_TEST_RESOURCES;
        (void)commands::set_deepgram_key(state, "k");
    }

    // Runs one source for about a second and a half while draining its channel.
    Captured capture(Result<void> (*start)(commands::AudioCommands&, const shell::AppHandle&, AppState&),
                     Result<void> (*stop)(AppState&)) {
        Captured captured;
        const auto started_at = Clock::now();
        auto started = start(audio, app, state);
        EXPECT_TRUE(started) << (started ? "" : started.error().display());
        if (!started) return captured;
        audio::AudioReceiver* receiver;
        {
            std::lock_guard lock(mutex);
            receiver = &receivers.back();
        }
        const auto collect = [&] {
            auto got = test::drain(*receiver);
            for (const auto& chunk : got.chunks) {
                if (!captured.first_chunk) {
                    captured.first_chunk = Clock::now();
                } else {
                    captured.bytes += chunk.size();
                }
                for (std::size_t i = 0; i + 1 < chunk.size(); i += 2) {
                    captured.samples.push_back(static_cast<std::int16_t>(chunk[i] | chunk[i + 1] << 8));
                }
            }
        };
        while (Clock::now() - started_at < std::chrono::milliseconds(1500)) {
            collect();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto stopping = Clock::now();
        (void)stop(state);
        captured.stop_took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopping);
        if (captured.first_chunk) captured.seconds = std::chrono::duration<double>(stopping - *captured.first_chunk).count();
        collect();
        return captured;
    }

    static void expect_tone(const Captured& captured, double tone) {
        ASSERT_TRUE(captured.first_chunk);
        const double rate = double(captured.bytes) / captured.seconds;
        ::testing::Test::RecordProperty("bytes_per_second", std::to_string(int(rate)));
        std::printf("%.0f Hz tone: %.0f B/s, stop took %lld ms\n", tone, rate, (long long)captured.stop_took.count());
        EXPECT_GT(rate, 28000.0);
        EXPECT_LT(rate, 36000.0);
        EXPECT_LT(captured.stop_took, std::chrono::milliseconds(500));
        ASSERT_GT(captured.samples.size(), 8000u);
        // The last second: past the start-up, whole and steady.
        std::vector<std::int16_t> tail(captured.samples.end() - 8000, captured.samples.end());
        const double at_tone = power_at(tail, tone);
        for (double other : {300.0, 500.0, 700.0, 1000.0, 1500.0, 2500.0}) {
            if (other == tone) continue;
            EXPECT_GT(at_tone, 100.0 * power_at(tail, other)) << tone << " against " << other;
        }
    }

    std::mutex mutex;
    std::deque<audio::AudioReceiver> receivers;
    commands::AudioCommands audio;
    AppState state;
    shell::AppHandle app;
};

TEST_F(PulseEndToEnd, MicrophoneHearsTheToneOnItsSource) {
    TonePlayer tone("vantrel_mic_feed", 1000.0);
    expect_tone(capture(&commands::start_mic_capture, &commands::stop_mic_capture), 1000.0);
    expect_tone(capture(&commands::start_mic_capture, &commands::stop_mic_capture), 1000.0);  // and again
}

TEST_F(PulseEndToEnd, SystemAudioHearsWhatTheDefaultSinkPlays) {
    TonePlayer tone(nullptr, 700.0);
    expect_tone(capture(&commands::start_system_audio, &commands::stop_system_audio), 700.0);
    expect_tone(capture(&commands::start_system_audio, &commands::stop_system_audio), 700.0);
}

// The whole road: microphone, conversion, a real speech session against the in-process stand-in,
// and the close-stream message once the stop command has run.
TEST_F(PulseEndToEnd, MicrophoneAudioReachesTheSpeechServiceAndTheStopCloses) {
    test::SpeechServer server;
    test::EventLog events;
    audio.open_session = [&](const shell::AppHandle&, const std::string& key, std::string_view tag) {
        return audio::connect_deepgram(events.emitter(), key, std::string(tag), server.endpoint());
    };
    TonePlayer tone("vantrel_mic_feed", 1000.0);
    ASSERT_TRUE(commands::start_mic_capture(audio, app, state));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(commands::stop_mic_capture(state));

    const auto closed = [&] {
        auto frames = server.frames();
        return !frames.empty() && frames.back().text && frames.back().data == R"({"type":"CloseStream"})";
    };
    ASSERT_TRUE(test::eventually(closed, std::chrono::milliseconds(5000)));
    std::vector<std::int16_t> samples;
    for (const auto& frame : server.frames()) {
        if (frame.text) continue;
        for (std::size_t i = 0; i + 1 < frame.data.size(); i += 2) {
            samples.push_back(static_cast<std::int16_t>(std::uint8_t(frame.data[i]) | std::uint8_t(frame.data[i + 1]) << 8));
        }
    }
    ASSERT_GT(samples.size(), 12000u);  // most of 1.2 s at 16 kHz
    std::vector<std::int16_t> tail(samples.end() - 8000, samples.end());
    EXPECT_GT(power_at(tail, 1000.0), 100.0 * power_at(tail, 700.0));
    EXPECT_EQ(server.frames().front().data, R"({"type":"KeepAlive"})");
    server.drop();
}

}  // namespace
}  // namespace vantrel
