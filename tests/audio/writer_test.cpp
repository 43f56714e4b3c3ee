#include <gmock/gmock.h>

#include "session_fixture.h"

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

audio::Chunk chunk_of(std::string_view bytes) { return audio::Chunk{{bytes.begin(), bytes.end()}}; }

class WriterTest : public SessionTest {
protected:
    // Long enough that no keep-alive of the writer falls inside a test that does not want one.
    audio::DeepgramEndpoint quiet(const SpeechServer& server) {
        auto endpoint = server.endpoint();
        endpoint.keepalive_interval = 60s;
        return endpoint;
    }
};

TEST_F(WriterTest, ChunksGoOutInOrderThenTheCloseStreamMessage) {
    SpeechServer server;
    std::optional<audio::AudioSender> sender = open(server, "mic", quiet(server));
    ASSERT_TRUE(sender->try_send(chunk_of("first")));
    ASSERT_TRUE(sender->try_send(audio::Chunk{}));  // empty: would end the stream at the service
    ASSERT_TRUE(sender->try_send(chunk_of("second")));
    ASSERT_TRUE(sender->try_send(chunk_of("third")));
    ASSERT_TRUE(sender->try_send(audio::Close{}));
    ASSERT_TRUE(diag().wait_for("[deepgram:mic] Writer task exiting"));
    ASSERT_TRUE(server.wait_for_frames(5));

    const auto frames = server.frames();
    ASSERT_EQ(frames.size(), 5U);
    EXPECT_TRUE(is_text(frames[0], KEEPALIVE));
    for (std::size_t i = 1; i <= 3; ++i) EXPECT_FALSE(frames[i].text);
    EXPECT_EQ(frames[1].data, "first");
    EXPECT_EQ(frames[2].data, "second");
    EXPECT_EQ(frames[3].data, "third");
    EXPECT_TRUE(is_text(frames[4], CLOSE_STREAM));
    EXPECT_THAT(diag().lines_with("[deepgram:mic] First audio chunk"),
                ElementsAre("[deepgram:mic] First audio chunk sent (5 bytes)"));

    // The writer is gone: later audio is refused at once.
    EXPECT_FALSE(sender->try_send(chunk_of("late")));
    finish(server, sender);
}

TEST_F(WriterTest, LastSenderGoneFlushesTheQueueWithoutCloseStream) {
    SpeechServer server;
    std::optional<audio::AudioSender> sender = open(server, "system", quiet(server));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(sender->try_send(chunk_of("chunk" + std::to_string(i))));
    audio::AudioSender clone = *sender;
    sender.reset();
    ASSERT_TRUE(clone.try_send(chunk_of("last")));
    { audio::AudioSender gone = std::move(clone); }

    ASSERT_TRUE(diag().wait_for("[deepgram:system] Writer task exiting"));
    ASSERT_TRUE(server.wait_for_frames(22));
    server.drop();
    ASSERT_TRUE(diag().wait_for("[deepgram:system] Reader task exiting"));
    const auto frames = server.frames();
    ASSERT_EQ(frames.size(), 22U);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(frames[i + 1].data, "chunk" + std::to_string(i));
    EXPECT_EQ(frames.back().data, "last");
    EXPECT_FALSE(frames.back().text);
}

TEST_F(WriterTest, KeepAlivesFollowAFixedGridWithoutAudio) {
    SpeechServer server;
    auto endpoint = server.endpoint();
    endpoint.keepalive_interval = 200ms;
    std::optional<audio::AudioSender> sender = open(server, "mic", endpoint);
    ASSERT_TRUE(server.wait_for_frames(6));
    const auto frames = server.frames();
    // The writer starts its grid as the first keep-alive goes out: the k-th tick is k periods
    // after that, whatever the earlier ticks took.
    const auto start = frames[0].at;
    for (std::size_t k = 1; k < 6; ++k) {
        ASSERT_TRUE(is_text(frames[k], KEEPALIVE));
        const auto due = start + k * 200ms;
        EXPECT_GT(frames[k].at, due - 50ms) << k;
        EXPECT_LT(frames[k].at, due + 200ms) << k;
    }
    finish(server, sender);
}

TEST_F(WriterTest, KeepAliveEveryFiveSecondsByDefault) {
    SpeechServer server;
    std::optional<audio::AudioSender> sender = open(server);
    ASSERT_TRUE(server.wait_for_frames(3, 12s));
    const auto frames = server.frames();
    const auto first = frames[0].at;
    EXPECT_TRUE(is_text(frames[1], KEEPALIVE));
    EXPECT_TRUE(is_text(frames[2], KEEPALIVE));
    // A loaded machine delays frames: the first one (the reference) only a little, so the lower
    // bounds stay close; the upper ones leave room for a slow scheduler.
    const double second = std::chrono::duration<double>(frames[1].at - first).count();
    const double third = std::chrono::duration<double>(frames[2].at - first).count();
    EXPECT_GE(second, 4.5);
    EXPECT_LT(second, 7.0);
    EXPECT_GE(third, 9.5);
    EXPECT_LT(third, 12.0);
    finish(server, sender);
}

TEST_F(WriterTest, ASendAfterThePeerClosedEndsTheWriter) {
    struct Case {
        bool with_audio;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {true, {"[deepgram:mic] First audio chunk sent (5 bytes)", "[deepgram:mic] WebSocket send failed",
                "[deepgram:mic] Writer task exiting"}},
        {false, {"[deepgram:mic] Writer task exiting"}},  // a failed keep-alive ends it quietly
    };
    for (const auto& c : cases) {
        diag().clear();
        SpeechServer server;
        auto endpoint = server.endpoint();
        endpoint.keepalive_interval = c.with_audio ? 60s : 100ms;
        std::optional<audio::AudioSender> sender = open(server, "mic", endpoint);
        ASSERT_TRUE(server.wait_for_frames(1));
        server.send_close();
        ASSERT_TRUE(diag().wait_for("[deepgram:mic] Reader task exiting"));
        if (c.with_audio) {
            ASSERT_TRUE(sender->try_send(chunk_of("audio")));
        }
        ASSERT_TRUE(diag().wait_for("[deepgram:mic] Writer task exiting"));
        std::vector<std::string> writer_lines;
        for (auto& line : diag().lines_with("[deepgram:mic] ")) {
            if (line.find("Reader") == std::string::npos && line.find("Connected") == std::string::npos &&
                line.find("Initial") == std::string::npos) {
                writer_lines.push_back(line);
            }
        }
        EXPECT_EQ(writer_lines, c.lines);
        EXPECT_FALSE(sender->try_send(chunk_of("late")));
    }
}

}  // namespace
}  // namespace vantrel::test
