// End to end on a PulseAudio server that the audio lane starts: tones played into the microphone's
// feed and into the default sink come back as 16 kHz mono PCM at the tone's frequency.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <numbers>
#include <memory>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/audio.h"
#include "commands/system_audio.h"
#include "fakes.h"
#include "platform/linux/pulse_connection.h"
#include "support/session_harness.h"
#include "support/speech_server.h"

namespace vantrel {
namespace {

bool has_sink(const char* name) {
    auto connection = platform::pulse::ThreadedConnection::connect("vantrel-test", std::chrono::milliseconds(1000));
    return connection && platform::pulse::sink_format(*connection, name).has_value();
}

constexpr int PLAYED_RATE = 48000;
constexpr std::size_t TONE_FRAMES = PLAYED_RATE;  // one second
// A condition that a loaded machine has not reached by then is a fault.
constexpr auto WAIT = std::chrono::seconds(30);

// Plays a sine tone into a sink until destroyed: softly, and loud for exactly the frames that
// play() asks for. The soft part keeps the sink and its monitor going before and after.
class TonePlayer {
public:
    TonePlayer(const char* sink, double frequency) {
        thread_ = std::thread([this, sink, frequency] {
            const pa_sample_spec sample{PA_SAMPLE_FLOAT32LE, PLAYED_RATE, 1};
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
                const std::size_t loud = std::min(block.size(), loud_left_.load());
                const std::size_t count = loud > 0 ? loud : block.size();
                for (std::size_t i = 0; i < count; ++i) {
                    const float level = loud > 0 ? 0.2F : 0.01F;
                    block[i] = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * double(n++) / PLAYED_RATE));
                }
                if (pa_simple_write(out, block.data(), count * sizeof(float), &error) < 0) break;
                loud_left_ -= loud;
                if (!told && n >= PLAYED_RATE / 10) {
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

    void play(std::size_t frames) { loud_left_ = frames; }
    // Every loud frame has gone to the sound server.
    bool wait_sent() const {
        return test::eventually([&] { return loud_left_ == 0; }, WAIT);
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> loud_left_{0};
    std::promise<void> playing_;
    std::thread thread_;
};

std::vector<std::int16_t> samples_of(const std::vector<std::uint8_t>& pcm) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        samples.push_back(static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8));
    }
    return samples;
}

// Where the loud tone lies in what was delivered: from its first loud sample to its last, and how
// many samples of it there are. A quiet stretch inside it (the player held up on a busy machine)
// is not the tone's: the tone's samples are counted, not the time it took.
struct ToneSpan {
    std::size_t first = 0;
    std::size_t end = 0;
    std::size_t samples = 0;
};

std::optional<ToneSpan> tone_span(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (auto sample : samples) peak = std::max(peak, std::abs(int(sample)));
    if (peak < 1000) return std::nullopt;
    // Within one tone, loud samples are never further apart than a small part of its period.
    constexpr std::size_t REACH = 8;
    std::optional<ToneSpan> span;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) * 4 < peak) continue;
        if (!span) {
            span = ToneSpan{i, i + 1, 1};
            continue;
        }
        span->samples += i - (span->end - 1) <= REACH ? i - (span->end - 1) : 1;
        span->end = i + 1;
    }
    return span;
}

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

// The loud tone has been delivered whole, once half a second of the soft one follows it.
bool tone_passed(const std::vector<std::int16_t>& samples) {
    const auto span = tone_span(samples);
    return span && samples.size() - span->end >= 8000;
}

// The played frames come back at 16 kHz, one sample for every three, none lost or added, and the
// tone is the one played.
void expect_tone(const std::vector<std::int16_t>& samples, double tone) {
    const auto span = tone_span(samples);
    ASSERT_TRUE(span) << "no tone among " << samples.size() << " samples";
    const double ratio = double(span->samples) / double(TONE_FRAMES / 3);
    ::testing::Test::RecordProperty("delivered_per_played", std::to_string(ratio));
    std::printf("%.0f Hz tone: %zu samples delivered for %zu frames played\n", tone, span->samples, TONE_FRAMES);
    EXPECT_GT(ratio, 0.98);
    EXPECT_LT(ratio, 1.02);
    // Half a second from the tone's middle: past the start-up, whole and steady.
    ASSERT_GE(span->end - span->first, 12000u);
    const auto middle = samples.begin() + std::ptrdiff_t(span->first + 2000);
    const std::vector<std::int16_t> part(middle, middle + 8000);
    const double at_tone = power_at(part, tone);
    for (double other : {300.0, 500.0, 700.0, 1000.0, 1500.0, 2500.0}) {
        if (other == tone) continue;
        EXPECT_GT(at_tone, 100.0 * power_at(part, other)) << tone << " against " << other;
    }
}

// A stop that hangs fails the test instead of stalling the run.
void stop_within_bound(Result<void> (*stop)(AppState&), AppState& state) {
    auto stopping = std::async(std::launch::async, stop, std::ref(state));
    ASSERT_EQ(stopping.wait_for(WAIT), std::future_status::ready) << "the stop command does not return";
    EXPECT_TRUE(stopping.get());
}

class PulseEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_sink("vantrel_mic_feed")) GTEST_SKIP() << "no PulseAudio server of the audio lane is reachable";
        audio.open_session = [this](const shell::AppHandle&, const std::string&, std::string_view,
                                    audio::SessionEndHandler) -> Result<audio::AudioSender> {
            auto [sender, receiver] = audio::make_audio_channel();
            std::lock_guard lock(mutex);
            receivers.push_back(std::move(receiver));
            return sender;
        };
        audio.input_host = platform::default_audio_input_host(std::chrono::milliseconds(2000));
        audio.project_folder = VANTREL_TEST_RESOURCES;
        (void)commands::set_deepgram_key(state, "k");
    }

    void TearDown() override {
        (void)commands::stop_mic_capture(state);
        (void)commands::stop_system_audio(state);
    }

    // Plays the loud tone into `sink` while one source runs and its channel is drained; answers
    // every sample the source delivered.
    std::vector<std::int16_t> capture(Result<void> (*start)(commands::AudioCommands&, const shell::AppHandle&, AppState&),
                                      Result<void> (*stop)(AppState&), const char* sink, double tone) {
        std::vector<std::int16_t> samples;
        TonePlayer player(sink, tone);
        auto started = start(audio, app, state);
        EXPECT_TRUE(started) << (started ? "" : started.error().display());
        if (!started) return samples;
        audio::AudioReceiver* receiver;
        {
            std::lock_guard lock(mutex);
            receiver = &receivers.back();
        }
        const auto collected = [&](auto condition) {
            return test::eventually(
                [&] {
                    for (const auto& chunk : test::drain(*receiver).chunks) {
                        const auto more = samples_of(chunk);
                        samples.insert(samples.end(), more.begin(), more.end());
                    }
                    return condition();
                },
                WAIT);
        };
        // The loud tone starts once the source delivers, so none of it is played before the capture.
        EXPECT_TRUE(collected([&] { return !samples.empty(); }));
        player.play(TONE_FRAMES);
        EXPECT_TRUE(player.wait_sent());
        EXPECT_TRUE(collected([&] { return tone_passed(samples); }));
        stop_within_bound(stop, state);
        collected([] { return true; });
        return samples;
    }

    std::mutex mutex;
    std::deque<audio::AudioReceiver> receivers;
    commands::AudioCommands audio;
    AppState state;
    shell::AppHandle app;
};

TEST_F(PulseEndToEnd, MicrophoneHearsTheToneOnItsSource) {
    for (int round = 0; round < 2; ++round) {  // and again
        expect_tone(capture(&commands::start_mic_capture, &commands::stop_mic_capture, "vantrel_mic_feed", 1000.0), 1000.0);
    }
}

TEST_F(PulseEndToEnd, SystemAudioHearsWhatTheDefaultSinkPlays) {
    for (int round = 0; round < 2; ++round) {
        expect_tone(capture(&commands::start_system_audio, &commands::stop_system_audio, nullptr, 700.0), 700.0);
    }
}

// The whole road: microphone, conversion, a real speech session against the in-process stand-in,
// and the close-stream message once the stop command has run.
TEST_F(PulseEndToEnd, MicrophoneAudioReachesTheSpeechServiceAndTheStopCloses) {
    test::SpeechServer server;
    test::EventLog events;
    audio.open_session = [&](const shell::AppHandle&, const std::string& key, std::string_view tag,
                             audio::SessionEndHandler on_end) {
        return audio::connect_deepgram(events.emitter(), key, std::string(tag), server.endpoint(), std::move(on_end));
    };
    const auto heard = [&] {
        std::vector<std::int16_t> samples;
        for (const auto& frame : server.frames()) {
            if (frame.text) continue;
            const auto more = samples_of({frame.data.begin(), frame.data.end()});
            samples.insert(samples.end(), more.begin(), more.end());
        }
        return samples;
    };
    TonePlayer player("vantrel_mic_feed", 1000.0);
    ASSERT_TRUE(commands::start_mic_capture(audio, app, state));
    ASSERT_TRUE(test::eventually([&] { return !heard().empty(); }, WAIT));
    player.play(TONE_FRAMES);
    ASSERT_TRUE(player.wait_sent());
    ASSERT_TRUE(test::eventually([&] { return tone_passed(heard()); }, WAIT));
    stop_within_bound(&commands::stop_mic_capture, state);

    const auto closed = [&] {
        auto frames = server.frames();
        return !frames.empty() && frames.back().text && frames.back().data == R"({"type":"CloseStream"})";
    };
    ASSERT_TRUE(test::eventually(closed, WAIT));
    expect_tone(heard(), 1000.0);
    EXPECT_EQ(server.frames().front().data, R"({"type":"KeepAlive"})");
    server.drop();
}

// The output of a command, or none when it cannot be run or fails.
std::optional<std::string> output_of(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    char block[4096];
    while (const std::size_t got = std::fread(block, 1, sizeof block, pipe.get())) out.append(block, got);
    if (pclose(pipe.release()) != 0) return std::nullopt;
    return out;
}

// The server's index of the microphone's record stream, found by the name the program gives it.
std::optional<std::uint32_t> microphone_stream_index() {
    const auto listed = output_of("pactl -f json list source-outputs");
    if (!listed) return std::nullopt;
    const auto outputs = nlohmann::json::parse(*listed, nullptr, false);
    if (!outputs.is_array()) return std::nullopt;
    for (const auto& output : outputs) {
        if (output.value("/properties/media.name"_json_pointer, std::string()) == "Vantrel microphone") {
            return output.value("index", std::uint32_t{0});
        }
    }
    return std::nullopt;
}

// Has the server end a record stream, as it does when the stream's device goes away.
bool kill_source_output(std::uint32_t index) {
    auto connection = platform::pulse::ThreadedConnection::connect("vantrel-test", std::chrono::milliseconds(1000));
    if (!connection) return false;
    struct Outcome {
        platform::pulse::ThreadedConnection* connection;
        bool killed = false;
    } outcome{connection.get()};
    const bool done = connection->run([&] {
        return pa_context_kill_source_output(
            connection->context(), index,
            [](pa_context*, int success, void* data) {
                auto* told = static_cast<Outcome*>(data);
                told->killed = success != 0;
                told->connection->signal();
            },
            &outcome);
    });
    return done && outcome.killed;
}

// The server ends the microphone's stream (as when its device goes away): the session ends as one
// that ends by itself, the page hears why, and the next start records again.
TEST_F(PulseEndToEnd, AMicrophoneStreamTheServerEndsEndsItsSessionAndThePageHearsWhy) {
    test::ReportedEnds ended;
    audio.report_end = ended.reporter();
    ASSERT_TRUE(commands::start_mic_capture(audio, app, state));
    std::optional<std::uint32_t> index;
    ASSERT_TRUE(test::eventually([&] { return (index = microphone_stream_index()).has_value(); }, WAIT));
    ASSERT_TRUE(kill_source_output(*index));

    ASSERT_TRUE(test::eventually([&] { return !state.mic_running.get(); }, WAIT));
    const auto reported = ended.get();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, "mic");
    EXPECT_FALSE(reported[0].second.empty());
    EXPECT_TRUE(test::eventually([&] { return !microphone_stream_index(); }, WAIT));
    expect_tone(capture(&commands::start_mic_capture, &commands::stop_mic_capture, "vantrel_mic_feed", 1000.0), 1000.0);
}

}  // namespace
}  // namespace vantrel
