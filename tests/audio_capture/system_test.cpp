/*
 * Tests the system-audio path from raw loopback packets to 16-bit PCM and the process-wide run
 * registry around it. Format detection maps a mix format's tag, sub-format and bit width to a
 * SampleFormat. convert_loopback_packet turns a packet into little-endian 16-bit samples at 16 kHz
 * through a LoopbackResampler whose position and last sample carry over from packet to packet.
 * run_loopback_capture and loopback_thread_main drive a fake loopback record that scripts packets
 * and failing steps. start_loopback_capture and stop_loopback_capture keep at most one run in
 * LOOPBACK_THREAD, so registry tests stop any run on teardown.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <future>
#include <limits>

#include "audio/system.h"
#include "fakes.h"

namespace vantrel {
namespace {

using audio::SampleFormat;
using platform::MixFormat;
using test::drain;
using test::FakeLoopbackRecord;
using test::LoopbackStep;

// Reads the index-th sample as a little-endian signed 16-bit value: low byte, then high byte
// shifted up by 8. For example, bytes 0xFF, 0x7F give 32767.
std::int16_t sample_at(const std::vector<std::uint8_t>& pcm, std::size_t index) {
    return static_cast<std::int16_t>(pcm[2 * index] | pcm[2 * index + 1] << 8);
}

// Copies the floats' in-memory bytes, four per sample, so a packet holds F32 data as the host lays
// it out.
std::vector<std::uint8_t> float_bytes(const std::vector<float>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// The cases show which fields decide the format. The PCM tag goes by width alone: its sub-format
// is ignored, and 8 bits falls to I16. The extensible tag with the PCM subtype also goes by width.
// The float subtype gives F32 even at 64 bits. An unnamed subtype gives F32 at 32 bits but an
// integer format at 24 or 16 bits. The float tag, and a tag that is none of the named ones, both
// give F32.
TEST(LoopbackFormat, DetectedFromTagSubFormatAndWidth) {
    constexpr platform::FormatGuid other{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const std::tuple<std::uint16_t, platform::FormatGuid, std::uint16_t, SampleFormat> cases[] = {
        {platform::FORMAT_TAG_PCM, {}, 32, SampleFormat::I32},
        {platform::FORMAT_TAG_PCM, {}, 24, SampleFormat::I24},
        {platform::FORMAT_TAG_PCM, {}, 16, SampleFormat::I16},
        {platform::FORMAT_TAG_PCM, platform::SUBTYPE_IEEE_FLOAT, 8, SampleFormat::I16},  // sub-format not read
        {platform::FORMAT_TAG_EXTENSIBLE, platform::SUBTYPE_PCM, 32, SampleFormat::I32},
        {platform::FORMAT_TAG_EXTENSIBLE, platform::SUBTYPE_PCM, 24, SampleFormat::I24},
        {platform::FORMAT_TAG_EXTENSIBLE, platform::SUBTYPE_PCM, 16, SampleFormat::I16},
        {platform::FORMAT_TAG_EXTENSIBLE, platform::SUBTYPE_IEEE_FLOAT, 64, SampleFormat::F32},
        {platform::FORMAT_TAG_EXTENSIBLE, other, 32, SampleFormat::F32},
        {platform::FORMAT_TAG_EXTENSIBLE, other, 24, SampleFormat::I24},
        {platform::FORMAT_TAG_EXTENSIBLE, other, 16, SampleFormat::I16},
        {platform::FORMAT_TAG_IEEE_FLOAT, {}, 32, SampleFormat::F32},
        {0x0055, {}, 16, SampleFormat::F32},
    };
    for (const auto& [tag, sub, bits, expected] : cases) {
        // Only the tag, sub-format and bits change between cases; the other fields are held fixed.
        MixFormat format{tag, 2, 48000, 8, bits, sub};
        EXPECT_EQ(audio::detect_sample_format(format), expected) << tag << " " << bits;
    }
    EXPECT_EQ(audio::display_name(SampleFormat::F32), "F32");
    EXPECT_EQ(audio::display_name(SampleFormat::I24), "I24");
}

// One mono frame at 16 kHz comes out one sample late: the second output is the frame itself.
std::int16_t decoded(std::vector<std::uint8_t> frame, std::uint16_t bits, SampleFormat format) {
    // At equal rates the resampler emits the carried last sample first, here 0. Doubling the frame
    // with zero bytes gives a second frame, so the decoded first frame comes out as the second
    // sample.
    audio::LoopbackResampler resampler{0.0, 16000, 16000, 0.0F};
    const std::size_t width = frame.size();
    frame.resize(width * 2);
    auto pcm = audio::convert_loopback_packet(frame.data(), frame.size(), 2, 1, bits, format, resampler);
    EXPECT_EQ(pcm.size(), 4u);
    EXPECT_EQ(sample_at(pcm, 0), 0);
    return sample_at(pcm, 1);
}

TEST(LoopbackConversion, DecodesEachEncodingAtItsExtremes) {
    // These cases show that decoding scales by 32767 and truncates. Full scale -1.0 gives -32767.
    // 0x7FFF / 32768 * 32767 is about 32766.0, giving 32766. 0x4000 is 0.5, and 16383.5 becomes
    // 16383.
    EXPECT_EQ(decoded({0x00, 0x80}, 16, SampleFormat::I16), -32767);  // -1.0, never -32768
    EXPECT_EQ(decoded({0xFF, 0x7F}, 16, SampleFormat::I16), 32766);   // 32767 / 32768
    EXPECT_EQ(decoded({0x00, 0x40}, 16, SampleFormat::I16), 16383);   // 0.5
    EXPECT_EQ(decoded({0x00, 0x00, 0x80}, 24, SampleFormat::I24), -32767);
    EXPECT_EQ(decoded({0xFF, 0xFF, 0x7F}, 24, SampleFormat::I24), 32766);
    EXPECT_EQ(decoded({0xFF, 0xFF, 0xFF}, 24, SampleFormat::I24), 0);  // -1 / 2^23
    EXPECT_EQ(decoded({0x00, 0x00, 0x00, 0x80}, 32, SampleFormat::I32), -32767);
    // 2147483647 / 2^31 cannot be held exactly in a float and becomes 1.0, so the top I32 value
    // reaches 32767 while the I16 and I24 tops reach only 32766.
    EXPECT_EQ(decoded({0xFF, 0xFF, 0xFF, 0x7F}, 32, SampleFormat::I32), 32767);  // rounds to 1.0 in float
    // Builds the four little-endian bytes of a float from its bit pattern.
    const auto f32 = [](float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        return std::vector<std::uint8_t>{std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16),
                                         std::uint8_t(bits >> 24)};
    };
    // An out-of-range float is clamped to 32767. -0.5 truncates toward zero to -16383, as 0.5 does
    // to 16383.
    EXPECT_EQ(decoded(f32(2.0F), 32, SampleFormat::F32), 32767);
    EXPECT_EQ(decoded(f32(-0.5F), 32, SampleFormat::F32), -16383);
}

// 960 floats are 480 stereo frames, which is 10 ms at 48 kHz. Downsampled by three they give 160
// samples, or 320 bytes. The first sample is the carried 0, and the last frame read, 0.5 in both
// channels, becomes the next carried sample.
TEST(LoopbackConversion, TenMillisecondsOfFloatStereoAt48kIs320BytesStartingWithZero) {
    audio::LoopbackResampler resampler{0.0, 48000, 16000, 0.0F};
    auto bytes = float_bytes(std::vector<float>(960, 0.5F));
    auto pcm = audio::convert_loopback_packet(bytes.data(), bytes.size(), 480, 2, 32, SampleFormat::F32, resampler);
    ASSERT_EQ(pcm.size(), 320u);
    EXPECT_EQ(sample_at(pcm, 0), 0);
    EXPECT_EQ(sample_at(pcm, 1), 16383);  // no gain on system audio
    EXPECT_EQ(resampler.last_sample, 0.5F);
}

// At equal rates each output is interpolated between two neighbouring inputs with a fraction of 0.
// Any neighbour that is infinite makes the result NaN, and a non-finite result is written as 0. So
// the samples on both sides of the infinity are silent, and only the last output, 0.5, comes out
// as 16383.
TEST(LoopbackConversion, AtEqualRatesANonFiniteNeighbourSilencesBothItsSamples) {
    audio::LoopbackResampler resampler{0.0, 16000, 16000, 0.0F};
    auto bytes = float_bytes({0.5F, std::numeric_limits<float>::infinity(), 0.5F, 0.25F});
    auto pcm = audio::convert_loopback_packet(bytes.data(), bytes.size(), 4, 1, 32, SampleFormat::F32, resampler);
    ASSERT_EQ(pcm.size(), 8u);
    EXPECT_EQ(sample_at(pcm, 0), 0);
    EXPECT_EQ(sample_at(pcm, 1), 0);  // (inf - 0.5) * 0 is NaN
    EXPECT_EQ(sample_at(pcm, 2), 0);
    EXPECT_EQ(sample_at(pcm, 3), 16383);
    EXPECT_EQ(resampler.last_sample, 0.25F);
}

// Five floats are 20 bytes, which holds two whole 8-byte stereo frames, so the bytes cap the four
// frames that are claimed. The output is the carried 0 plus the first frame. The second frame,
// 0.2, is held back as the new last sample.
TEST(LoopbackConversion, OnlyWholeFramesThatTheBytesHoldAreRead) {
    audio::LoopbackResampler resampler{0.0, 16000, 16000, 0.0F};
    auto bytes = float_bytes({0.1F, 0.1F, 0.2F, 0.2F, 0.3F});  // two and a half stereo frames
    auto pcm = audio::convert_loopback_packet(bytes.data(), bytes.size(), 4, 2, 32, SampleFormat::F32, resampler);
    EXPECT_EQ(pcm.size(), 4u);
    EXPECT_EQ(resampler.last_sample, 0.2F);

    // Four bytes cannot hold one stereo 32-bit frame, and zero channels leave nothing to read.
    // Neither call moves the resampler's position or last sample.
    audio::LoopbackResampler untouched{1.5, 48000, 16000, 0.25F};
    EXPECT_TRUE(audio::convert_loopback_packet(bytes.data(), 4, 1, 2, 32, SampleFormat::F32, untouched).empty());
    EXPECT_TRUE(audio::convert_loopback_packet(bytes.data(), bytes.size(), 2, 0, 32, SampleFormat::F32, untouched).empty());
    EXPECT_EQ(untouched.position, 1.5);
    EXPECT_EQ(untouched.last_sample, 0.25F);

    // A format wider than its container reads 0 where the packet holds too few bytes.
    std::vector<std::uint8_t> narrow{0x00, 0x40, 0x00, 0x40};  // two mono 16-bit frames read as I32
    // The 16-bit width sets the frame stride to 2 bytes, while I32 reads 4 bytes from each frame
    // start.
    audio::LoopbackResampler late{0.0, 16000, 16000, 0.0F};
    auto short_read = audio::convert_loopback_packet(narrow.data(), narrow.size(), 2, 1, 16, SampleFormat::I32, late);
    ASSERT_EQ(short_read.size(), 4u);
    EXPECT_EQ(sample_at(short_read, 1), 16383);  // bytes 0..3 as one 32-bit value: 0x40004000
}

// Pairs the fake record shared with the opener and the stop flag that the capture loop polls.
struct LoopbackRun {
    std::shared_ptr<FakeLoopbackRecord> record = std::make_shared<FakeLoopbackRecord>();
    audio::LoopbackStop stop{false};
};

// Six scripted packets give three chunks: the tone, the silent packet, and one sample from the
// 2-frame packet. The packets with no data pointer, no frames, or a single frame at the carried
// position send nothing. Every packet is still released.
TEST(LoopbackCapture, SendsSilentPacketsAsSilenceSkipsEmptyOnesAndReleasesEveryBufferWithItsCount) {
    test::DiagLines diag;
    LoopbackRun run;
    auto [sender, receiver] = audio::make_audio_channel();
    const auto tone = float_bytes(std::vector<float>(960, 0.5F));
    run.record->push({tone, 480, 0});
    run.record->push({tone, 480, platform::BUFFER_FLAG_SILENT});  // its data is not read: 480 frames of silence
    run.record->push({tone, 480, 0, true});                 // no data pointer
    run.record->push({{}, 0, 0});                           // no frames: nothing to convert
    run.record->push({tone, 2, 0x1});                       // other flags are ignored; 2 frames give 1 sample
    run.record->push({std::vector<std::uint8_t>(8), 1, 0});  // one frame at the carried position: nothing to offer
    // The loop runs on its own thread. The test waits until all six packets are consumed and
    // released before it sets stop, so the outcome covers a normal stop.
    std::thread thread([&, sender = std::move(sender)]() mutable {
        auto outcome = audio::run_loopback_capture(std::move(sender), test::fake_opener(run.record), run.stop);
        EXPECT_TRUE(outcome);
    });
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(run.record->mutex);
        return run.record->packets.empty() && run.record->released.size() == 6;
    }));
    run.stop = true;
    thread.join();

    // Each buffer is released with the frame count it was handed, including the zero-frame packet,
    // and in the order received.
    EXPECT_EQ(run.record->released, (std::vector<std::uint32_t>{480, 480, 480, 0, 2, 1}));
    auto got = drain(receiver);
    ASSERT_EQ(got.chunks.size(), 3u);
    EXPECT_EQ(got.chunks[0].size(), 320u);
    ASSERT_EQ(got.chunks[1].size(), 320u);
    // Silence, after the one sample that the interpolation carries over from the tone.
    for (std::size_t i = 1; i < 160; ++i) ASSERT_EQ(sample_at(got.chunks[1], i), 0) << i;
    EXPECT_EQ(got.chunks[2].size(), 2u);
    EXPECT_TRUE(receiver.closed());
    EXPECT_TRUE(run.record->destroyed);
    // The client is set up in order (format, initialize, service, start), and stop is called once
    // the stop flag ends the loop.
    EXPECT_EQ(run.record->calls,
              (std::vector<std::string>{"mix_format", "initialize 500000", "service", "start", "stop"}));
    EXPECT_EQ(diag.lines(), (std::vector<std::string>{
                                "err [wasapi-loopback] device format: 48000 Hz, 2 ch, 32 bit, format=F32",
                                "err [wasapi-loopback] capture started",
                                "err [wasapi-loopback] capture stopped",
                            }));
}

// Runs the thread body directly on the test thread, so it returns once its step fails. The pushed
// packet lets the packet-reading steps be reached. Every failure logs its text, destroys the
// client and closes the channel.
TEST(LoopbackCapture, EachFailingStepEndsTheThreadWithItsText) {
    const std::pair<LoopbackStep, const char*> cases[] = {
        {LoopbackStep::MixFormat, "GetMixFormat failed: step failed (0x88890004)"},
        {LoopbackStep::Initialize, "IAudioClient::Initialize failed: step failed (0x88890004)"},
        {LoopbackStep::Service, "GetService(IAudioCaptureClient) failed: step failed (0x88890004)"},
        {LoopbackStep::Start, "IAudioClient::Start failed: step failed (0x88890004)"},
        {LoopbackStep::NextPacketSize, "GetNextPacketSize failed: no size (0x88890004)"},
        {LoopbackStep::GetBuffer, "GetBuffer failed: no buffer (0x88890004)"},
        {LoopbackStep::ReleaseBuffer, "ReleaseBuffer failed: not released (0x88890004)"},
    };
    for (const auto& [step, text] : cases) {
        test::DiagLines diag;
        LoopbackRun run;
        // One 8-byte frame, so the packet steps have a buffer to fetch and release.
        run.record->push({std::vector<std::uint8_t>(8), 1, 0});
        auto [sender, receiver] = audio::make_audio_channel();
        audio::loopback_thread_main(std::move(sender), test::fake_opener(run.record, test::float_stereo_48k(), step),
                                    run.stop);
        ASSERT_FALSE(diag.lines().empty());
        EXPECT_EQ(diag.lines().back(), std::string("err [wasapi-loopback] capture thread error: Audio error: ") + text);
        EXPECT_TRUE(run.record->destroyed);
        (void)drain(receiver);
        EXPECT_TRUE(receiver.closed()) << text;
    }

    // When the opener itself fails, no client exists, and the error line is the only line logged.
    test::DiagLines diag;
    audio::LoopbackStop stop{false};
    audio::loopback_thread_main(
        audio::make_audio_channel().first,
        [] { return platform::LoopbackResult<std::unique_ptr<platform::LoopbackClient>>(std::unexpected(std::string("CoInitializeEx failed: x"))); },
        stop);
    EXPECT_EQ(diag.lines(), (std::vector<std::string>{
                                "err [wasapi-loopback] capture thread error: Audio error: CoInitializeEx failed: x"}));
}

// LOOPBACK_THREAD is process-wide, so TearDown stops any run a test leaves behind; otherwise it
// would refuse the next test's start.
class LoopbackRegistry : public ::testing::Test {
protected:
    void TearDown() override { audio::stop_loopback_capture(); }
    // Uses the real thread spawner with a fake opener bound to the given record.
    audio::LoopbackSeams seams_with(std::shared_ptr<FakeLoopbackRecord> record) {
        return {test::fake_opener(std::move(record)), &audio::spawn_os_thread};
    }
};

TEST_F(LoopbackRegistry, OneRunAtATimeAndStopJoinsIt) {
    test::DiagLines diag;
    auto record = std::make_shared<FakeLoopbackRecord>();
    auto [sender, receiver] = audio::make_audio_channel();
    // The sender is passed as an lvalue here, so the same sender is used again by the last start
    // below.
    ASSERT_TRUE(audio::start_loopback_capture(sender, seams_with(record)));
    // Rounds counting up shows the loop has started polling the fake.
    ASSERT_TRUE(test::eventually([&] { return record->rounds > 0; }));

    auto [other, other_receiver] = audio::make_audio_channel();
    // The refused start is passed the moved sender, and its receiver is then seen closed.
    auto refused = audio::start_loopback_capture(std::move(other), seams_with(record));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Audio error: WASAPI loopback capture is already running");
    EXPECT_TRUE(other_receiver.closed());  // the refused start let go of its sender

    // After the stop returns, the run is unregistered and its client destroyed, which shows the
    // stop waited for the thread.
    audio::stop_loopback_capture();
    EXPECT_FALSE(audio::LOOPBACK_THREAD.registered());
    EXPECT_TRUE(record->destroyed);
    EXPECT_THAT(diag.lines(), ::testing::Contains("err [wasapi-loopback] capture stopped"));

    audio::stop_loopback_capture();  // nothing registered: returns at once
    auto again = std::make_shared<FakeLoopbackRecord>();
    ASSERT_TRUE(audio::start_loopback_capture(sender, seams_with(again)));
    ASSERT_TRUE(test::eventually([&] { return again->rounds > 0; }));
}

// The page shows a source as on when its start succeeds, so a capture that cannot start fails it.
TEST_F(LoopbackRegistry, AStartWhoseCaptureCannotStartAnswersTheStepAndRegistersNothing) {
    // A failure before capture starts reaches start_loopback_capture before it returns. The start
    // then fails with that step's text, and the run is neither registered nor left holding the
    // sender.
    const std::pair<LoopbackStep, const char*> cases[] = {
        {LoopbackStep::MixFormat, "GetMixFormat failed: step failed (0x88890004)"},
        {LoopbackStep::Start, "IAudioClient::Start failed: step failed (0x88890004)"},
    };
    for (const auto& [step, text] : cases) {
        test::DiagLines diag;
        auto record = std::make_shared<FakeLoopbackRecord>();
        auto [sender, receiver] = audio::make_audio_channel();
        audio::LoopbackSeams seams{test::fake_opener(record, test::float_stereo_48k(), step), &audio::spawn_os_thread};
        auto refused = audio::start_loopback_capture(std::move(sender), seams);
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error().display(), std::string("Audio error: ") + text);
        EXPECT_FALSE(audio::LOOPBACK_THREAD.registered());
        EXPECT_TRUE(record->destroyed);
        EXPECT_TRUE(receiver.closed()) << text;
        EXPECT_THAT(diag.lines(), ::testing::Contains(std::string("err [wasapi-loopback] capture thread error: Audio error: ") + text));
    }

    // Once capture runs, a failure is the thread's own: it stays registered until stopped.
    auto record = std::make_shared<FakeLoopbackRecord>();
    // Failing at NextPacketSize lets the start be reported, so the start succeeds. The thread then
    // fails alone, its client is destroyed, and a second start is still refused until the stop.
    audio::LoopbackSeams late{test::fake_opener(record, test::float_stereo_48k(), LoopbackStep::NextPacketSize),
                              &audio::spawn_os_thread};
    ASSERT_TRUE(audio::start_loopback_capture(audio::make_audio_channel().first, late));
    ASSERT_TRUE(test::eventually([&] { return record->destroyed.load(); }));
    EXPECT_TRUE(audio::LOOPBACK_THREAD.registered());
    EXPECT_FALSE(audio::start_loopback_capture(audio::make_audio_channel().first, late));
    audio::stop_loopback_capture();
    EXPECT_FALSE(audio::LOOPBACK_THREAD.registered());
}

// The opener blocks on a shared future, and the third seam field sets a 100 ms startup limit. The
// start gives up and registers nothing. Once released, the late run opens, ends by itself, and
// closes its channel.
TEST_F(LoopbackRegistry, AStartThatIsNotReportedInTimeFailsAndTheLateRunEndsByItself) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto record = std::make_shared<FakeLoopbackRecord>();
    audio::LoopbackSeams seams{[opener = test::fake_opener(record), released] {
                                   released.wait();
                                   return opener();
                               },
                               &audio::spawn_os_thread, std::chrono::milliseconds(100)};
    auto [sender, receiver] = audio::make_audio_channel();
    auto refused = audio::start_loopback_capture(std::move(sender), seams);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Audio error: WASAPI loopback startup timed out");
    EXPECT_FALSE(audio::LOOPBACK_THREAD.registered());
    release.set_value();
    EXPECT_TRUE(test::eventually([&] { return record->destroyed.load(); }));
    EXPECT_TRUE(test::eventually([&] { return receiver.closed(); }));
}

TEST_F(LoopbackRegistry, AStartBetweenAStopsTakeAndItsJoinCannotKeepTheOldRunAlive) {
    auto first = std::make_shared<FakeLoopbackRecord>();
    ASSERT_TRUE(audio::start_loopback_capture(audio::make_audio_channel().first, seams_with(first)));
    // A stop has taken the first run out; before it asks that run to stop, a new start registers.
    auto taken = audio::LOOPBACK_THREAD.take();
    ASSERT_TRUE(taken);
    auto second = std::make_shared<FakeLoopbackRecord>();
    ASSERT_TRUE(audio::start_loopback_capture(audio::make_audio_channel().first, seams_with(second)));
    // Each run has its own stop flag, reached through the taken entry. Setting it ends only the
    // first run and leaves the second one registered.
    taken->stop->store(true);
    taken->thread.join();  // would never return if the new start had cleared a shared flag
    EXPECT_TRUE(first->destroyed);
    ASSERT_TRUE(test::eventually([&] { return second->rounds > 0; }));
    EXPECT_FALSE(second->destroyed);  // the new run is not stopped by the old run's stop
}

TEST_F(LoopbackRegistry, ARunDisplacedByAStartInBetweenEndsByItself) {
    // Two starts pass the check together; the one that registers last displaces the other's run.
    auto displaced = std::make_shared<FakeLoopbackRecord>();
    auto kept = std::make_shared<FakeLoopbackRecord>();
    // The spawn seam starts a second run from inside the first start, after its thread exists but
    // before it registers. The inner run registers first and is then displaced by the outer one.
    audio::LoopbackSeams seams{test::fake_opener(kept),
                               [&](const char* name, std::move_only_function<void()> body) {
                                   auto thread = audio::spawn_os_thread(name, std::move(body));
                                   EXPECT_TRUE(audio::start_loopback_capture(audio::make_audio_channel().first,
                                                                             seams_with(displaced)));
                                   return thread;
                               }};
    ASSERT_TRUE(audio::start_loopback_capture(audio::make_audio_channel().first, seams));
    EXPECT_TRUE(test::eventually([&] { return displaced->destroyed.load(); }));
    ASSERT_TRUE(test::eventually([&] { return kept->rounds > 0; }));
    EXPECT_FALSE(kept->destroyed);  // the registered run goes on until a stop takes it
    audio::stop_loopback_capture();
    EXPECT_TRUE(kept->destroyed);
}

// A capture that fails after its start was reported (the device went away, or the user chose
// another default device, which the stream does not follow) ends and says why to whoever started it.
TEST_F(LoopbackRegistry, ACaptureThatFailsAfterItsStartTellsTheStarterWhy) {
    // Each case flips a different atomic fault flag on the record through a pointer to member. The
    // callback given to the start receives the reason as a string and fulfils the promise.
    const struct {
        std::atomic<bool> FakeLoopbackRecord::*fault;
        const char* reason;
    } cases[] = {
        {&FakeLoopbackRecord::device_lost, "GetNextPacketSize failed: device invalidated (0x88890004)"},
        {&FakeLoopbackRecord::default_changed, "the default playback device changed"},
    };
    for (const auto& [fault, reason] : cases) {
        SCOPED_TRACE(reason);
        auto record = std::make_shared<FakeLoopbackRecord>();
        auto [sender, receiver] = audio::make_audio_channel();
        std::promise<std::string> failed;
        auto told = failed.get_future();
        ASSERT_TRUE(audio::start_loopback_capture(std::move(sender), seams_with(record),
                                                  [&failed](const std::string& why) { failed.set_value(why); }));
        ASSERT_TRUE(test::eventually([&] { return record->rounds > 0; }));
        ((*record).*fault) = true;
        // The 30-second wait only bounds a hang; the reason normally arrives soon after the flag
        // is set.
        ASSERT_EQ(told.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(told.get(), reason);
        EXPECT_TRUE(test::eventually([&] { return record->destroyed.load(); }));
        (void)drain(receiver);
        EXPECT_TRUE(receiver.closed());
        // The failed run stays registered after it ends, so it is stopped before the next case
        // starts.
        audio::stop_loopback_capture();
    }
}

TEST_F(LoopbackRegistry, AThreadThatCannotBeCreatedIsReportedAndReleasesTheSender) {
    auto [sender, receiver] = audio::make_audio_channel();
    // A spawn seam that fails makes the start fail with the spawner's text after a fixed prefix.
    // The sender is released, and nothing is registered.
    audio::LoopbackSeams seams{test::fake_opener(std::make_shared<FakeLoopbackRecord>()),
                               [](const char*, std::move_only_function<void()>) -> std::expected<std::thread, std::string> {
                                   return std::unexpected(std::string("Resource temporarily unavailable"));
                               }};
    auto refused = audio::start_loopback_capture(std::move(sender), seams);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Failed to spawn WASAPI thread: Resource temporarily unavailable");
    EXPECT_TRUE(receiver.closed());
    EXPECT_FALSE(audio::LOOPBACK_THREAD.registered());
}

}  // namespace
}  // namespace vantrel
