/*
 * Exercises the microphone path: on_mic_data, which turns float buffers into 16 kHz mono 16-bit
 * PCM chunks on an audio channel, and run_mic_stream, which opens a stream on a FakeInputHost,
 * reports the outcome through a ready promise and holds the stream until a stop arrives. Data
 * tests build a MicCallbackContext on a fresh channel, feed buffers and decode the drained chunks
 * with sample_at. Stream tests check the ready result, the diagnostic lines, streams_alive and
 * whether the receiver was closed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/mic.h"
#include "fakes.h"

namespace vantrel {
namespace {

using audio::MicCallbackContext;
using test::drain;

std::int16_t sample_at(const std::vector<std::uint8_t>& pcm, std::size_t index) {
    // Reads sample index as little-endian signed 16-bit: bytes 0xFF, 0x5F give 0x5FFF, that is
    // 24575.
    return static_cast<std::int16_t>(pcm[2 * index] | pcm[2 * index + 1] << 8);
}

TEST(MicData, StereoAt48kGivesOneSixteenKilohertzChunkStartingWithZero) {
    auto [sender, receiver] = audio::make_audio_channel();
    MicCallbackContext context(sender, 48000, 2);
    // 960 interleaved floats are 480 stereo frames; one in three at 16 kHz gives 160 samples, 320
    // bytes.
    std::vector<float> buffer(960, 0.25F);
    audio::on_mic_data(context, buffer);
    auto got = drain(receiver);
    ASSERT_EQ(got.chunks.size(), 1u);
    ASSERT_EQ(got.chunks[0].size(), 320u);
    EXPECT_EQ(sample_at(got.chunks[0], 0), 0);
    EXPECT_EQ(sample_at(got.chunks[0], 1), 24575);  // 0.25 * 3 * 32767, truncated

    // The resampler carries over: the next buffer's first sample is the last one of this buffer.
    audio::on_mic_data(context, buffer);
    got = drain(receiver);
    ASSERT_EQ(got.chunks.size(), 1u);
    EXPECT_EQ(sample_at(got.chunks[0], 0), 24575);
}

TEST(MicData, MonoAt16kIsNeitherDownmixedNorResampled) {
    auto [sender, receiver] = audio::make_audio_channel();
    MicCallbackContext context(sender, 16000, 1);
    // 160 mono samples pass one for one into 320 bytes; 0.1 times the gain of 3 is 0.3, and 0.3 ×
    // 32767 = 9830.1 truncates to 9830.
    std::vector<float> buffer(160, 0.1F);
    audio::on_mic_data(context, buffer);
    auto got = drain(receiver);
    ASSERT_EQ(got.chunks.size(), 1u);
    EXPECT_EQ(got.chunks[0].size(), 320u);
    EXPECT_EQ(sample_at(got.chunks[0], 0), 9830);  // 0.3 after the gain
    // With input already at 16 kHz the resampler position stays where it started.
    EXPECT_EQ(context.mic_resampler_state.position, 0.0);
}

TEST(MicData, GainThenGateThenClamp) {
    // After the gain of 3, 0.003 becomes 0.009 and is gated to 0, while 0.004 becomes 0.012, about
    // 393.2, truncated to 393; 0.5 becomes 1.5 and clamps, on the negative side to -32767, not
    // -32768; NaN comes out as 0.
    const std::pair<float, std::int16_t> cases[] = {
        {0.003F, 0}, {-0.003F, 0}, {0.004F, 393}, {-0.004F, -393}, {0.5F, 32767}, {-0.5F, -32767}, {0.0F, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& [input, expected] : cases) {
        // Each case gets its own channel and context, so no resampler state carries from one input
        // to the next.
        auto [sender, receiver] = audio::make_audio_channel();
        MicCallbackContext context(sender, 16000, 1);
        const float buffer[] = {input};
        audio::on_mic_data(context, buffer);
        auto got = drain(receiver);
        ASSERT_EQ(got.chunks.size(), 1u) << input;
        EXPECT_EQ(sample_at(got.chunks[0], 0), expected) << input;
    }
}

TEST(MicData, NothingIsOfferedForABufferThatYieldsNoSample) {
    auto [sender, receiver] = audio::make_audio_channel();
    // Both contexts share one sender, so the single chunk expected below can only come from the
    // third call.
    MicCallbackContext stereo(sender, 48000, 2);
    audio::on_mic_data(stereo, std::vector<float>{});
    audio::on_mic_data(stereo, std::vector<float>{0.5F});  // half a frame
    MicCallbackContext mono(sender, 48000, 1);
    audio::on_mic_data(mono, std::vector<float>{0.5F});  // 1 sample, the carried position lands at 0
    audio::on_mic_data(mono, std::vector<float>{0.5F});  // the next position is past this one
    auto got = drain(receiver);
    ASSERT_EQ(got.chunks.size(), 1u);
    // One mono sample is 2 bytes.
    EXPECT_EQ(got.chunks[0].size(), 2u);
}

TEST(MicData, AFullChannelDropsTheChunk) {
    auto [sender, receiver] = audio::make_audio_channel();
    // Filling every slot with Close leaves no room, so the chunk is dropped instead of waited on;
    // drain then sees only close markers.
    for (std::size_t i = 0; i < audio::AUDIO_CHANNEL_CAPACITY; ++i) ASSERT_TRUE(sender.try_send(audio::Close{}));
    MicCallbackContext context(sender, 16000, 1);
    audio::on_mic_data(context, std::vector<float>(160, 0.2F));
    auto got = drain(receiver);
    EXPECT_TRUE(got.chunks.empty());
}

struct OpenCase {
    const char* name;
    test::FakeInputScript script;
    const char* message;
};

TEST(MicStream, EachOpeningFailureReportsItsTextOnceAndReleasesTheSender) {
    const OpenCase cases[] = {
        {"no device", test::script_with([](auto& s) { s.has_device = false; }), "No microphone found"},
        {"config", test::script_with([](auto& s) { s.config_error = "device gone"; }), "Failed to get mic config: device gone"},
        {"build", test::script_with([](auto& s) { s.build_error = "format refused"; }), "Failed to build mic stream: format refused"},
        {"play", test::script_with([](auto& s) { s.play_error = "busy"; }), "Failed to start mic: busy"},
    };
    for (const auto& c : cases) {
        // Each case gets its own diagnostic capture, host and channels, so the last line and the
        // counts belong to that case alone.
        test::DiagLines diag;
        test::FakeInputHost host(c.script);
        auto [sender, receiver] = audio::make_audio_channel();
        audio::MicReadySender ready;
        auto result = ready.get_future();
        auto [stop_tx, stop_rx] = audio::make_stop_channel();
        // Called on the test thread: a failed opening returns without waiting for a stop, and the
        // ready future already holds the error.
        audio::run_mic_stream(host, std::move(ready), stop_rx, std::move(sender));
        auto started = result.get();
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error(), c.message);
        const auto lines = diag.lines();
        ASSERT_FALSE(lines.empty());
        // The ready result carries the bare message, while the log line wraps it in the stream and
        // audio-error prefixes.
        EXPECT_EQ(lines.back(), std::string("err [mic] Failed to start stream: Audio error: ") + c.message);
        // Zero in the play case too, where a stream was built: the failure destroys it.
        EXPECT_EQ(host.record->streams_alive, 0) << c.name;
        EXPECT_TRUE(receiver.closed()) << c.name;  // the only sender went with the failure
    }
}

TEST(MicStream, RunsUntilStoppedThenReleasesStreamAndSender) {
    test::DiagLines diag;
    test::FakeInputHost host;
    auto [sender, receiver] = audio::make_audio_channel();
    audio::MicReadySender ready;
    auto result = ready.get_future();
    auto [stop_tx, stop_rx] = audio::make_stop_channel();
    // run_mic_stream blocks until stopped, so it runs on its own thread with the sender moved in,
    // leaving the receiver as the only other end.
    std::thread thread([&, sender = std::move(sender)]() mutable {
        audio::run_mic_stream(host, std::move(ready), stop_rx, std::move(sender));
    });
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(host.record->playing);
    EXPECT_THAT(diag.lines(), ::testing::Contains("err [mic] Opening at native 48000Hz 2ch, resampling to 16000Hz mono"));

    // 480 stereo frames give one chunk.
    host.deliver(std::vector<float>(960, 0.1F));
    {
        std::lock_guard lock(host.record->mutex);
        // Calls the error callback the way fail does, under the record's lock.
        host.record->on_error("device unplugged");
    }
    EXPECT_THAT(diag.lines(), ::testing::Contains("err [mic] stream error: device unplugged"));
    EXPECT_EQ(drain(receiver).chunks.size(), 1u);
    // A stream error is only logged; the stream stays alive until the stop.
    EXPECT_EQ(host.record->streams_alive, 1);

    // The stop ends run_mic_stream; join waits for it to drop the stream and the sender.
    stop_tx.send();
    thread.join();
    EXPECT_EQ(host.record->streams_alive, 0);
    EXPECT_TRUE(receiver.closed());
}

TEST(MicStream, ALateSuccessWithNoStopSenderLeftReleasesAtOnce) {
    test::FakeInputHost host;
    auto [sender, receiver] = audio::make_audio_channel();
    audio::MicReadySender ready;
    { auto abandoned = ready.get_future(); }
    auto stop_rx = [] {
        auto [stop_tx, stop_rx] = audio::make_stop_channel();
        return stop_rx;
    }();
    // Opening succeeds, yet the call returns on this thread: with no stop sender left it releases
    // the stream and sender at once.
    audio::run_mic_stream(host, std::move(ready), stop_rx, std::move(sender));
    EXPECT_EQ(host.record->streams_alive, 0);
    EXPECT_TRUE(receiver.closed());
}

}  // namespace
}  // namespace vantrel
