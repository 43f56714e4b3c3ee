#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/channel.h"

namespace vantrel::audio {
namespace {

Chunk chunk_of(std::uint8_t tag) { return Chunk{{tag}}; }

std::uint8_t tag_of(const AudioMessage& message) { return std::get<Chunk>(message).pcm.at(0); }

TEST(AudioChannel, HoldsCapacityMessagesThenDropsEvenTheCloseMarker) {
    auto [sender, receiver] = make_audio_channel();
    for (std::size_t i = 0; i < AUDIO_CHANNEL_CAPACITY; ++i) {
        ASSERT_TRUE(sender.try_send(chunk_of(static_cast<std::uint8_t>(i))));
    }
    EXPECT_FALSE(sender.try_send(chunk_of(0)));
    EXPECT_FALSE(sender.try_send(Close{}));

    // The queued messages are untouched, in order, and a freed slot takes the next message.
    ASSERT_EQ(tag_of(*receiver.try_receive()), 0);
    EXPECT_TRUE(sender.try_send(Close{}));
    for (std::size_t i = 1; i < AUDIO_CHANNEL_CAPACITY; ++i) ASSERT_EQ(tag_of(*receiver.try_receive()), i);
    EXPECT_TRUE(std::holds_alternative<Close>(*receiver.try_receive()));
    EXPECT_FALSE(receiver.try_receive().has_value());
    EXPECT_FALSE(receiver.closed());
}

TEST(AudioChannel, SendsFailOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_audio_channel();
    const AudioSender clone = sender;
    ASSERT_TRUE(sender.try_send(chunk_of(1)));
    { AudioReceiver gone = std::move(receiver); }
    EXPECT_FALSE(sender.try_send(chunk_of(2)));
    EXPECT_FALSE(clone.try_send(Close{}));
}

TEST(AudioChannel, DrainsThenClosesWhenTheLastSenderGoes) {
    auto [sender, receiver] = make_audio_channel();
    std::atomic<int> wakes{0};
    {
        AudioSender clone = sender;
        ASSERT_TRUE(receiver.wake_when_ready([&] { ++wakes; }));
        ASSERT_TRUE(clone.try_send(chunk_of(7)));
        EXPECT_EQ(wakes, 1);  // one-shot: the next message wakes no one
        ASSERT_TRUE(clone.try_send(chunk_of(8)));
        EXPECT_EQ(wakes, 1);
        AudioSender gone = std::move(sender);
    }
    EXPECT_TRUE(receiver.ready());
    EXPECT_FALSE(receiver.closed());  // messages still queued
    EXPECT_FALSE(receiver.wake_when_ready([&] { ++wakes; }));
    EXPECT_EQ(tag_of(*receiver.try_receive()), 7);
    EXPECT_EQ(tag_of(*receiver.try_receive()), 8);
    EXPECT_TRUE(receiver.closed());
    EXPECT_FALSE(receiver.try_receive().has_value());
}

TEST(AudioChannel, LastSenderGoingWakesAWaitingReceiver) {
    auto [sender, receiver] = make_audio_channel();
    std::atomic<int> wakes{0};
    ASSERT_TRUE(receiver.wake_when_ready([&] { ++wakes; }));
    AudioSender clone = sender;
    { AudioSender gone = std::move(sender); }
    EXPECT_EQ(wakes, 0);
    { AudioSender gone = std::move(clone); }
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(receiver.closed());
}

TEST(AudioChannel, ManyProducersNeverBlockAndLoseNothingThatWasAccepted) {
    auto [sender, receiver] = make_audio_channel();
    constexpr int PRODUCERS = 6;
    constexpr int EACH = 2000;
    std::atomic<int> accepted{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; ++p) {
        producers.emplace_back([&, clone = sender, p] {
            for (int i = 0; i < EACH; ++i) {
                Chunk c{{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8)}};
                if (clone.try_send(std::move(c))) ++accepted;
            }
        });
    }
    { AudioSender gone = std::move(sender); }

    std::vector<int> last(PRODUCERS, -1);
    int received = 0;
    while (!receiver.closed()) {
        auto message = receiver.try_receive();
        if (!message) {
            std::this_thread::yield();
            continue;
        }
        const auto& pcm = std::get<Chunk>(*message).pcm;
        const int index = pcm[1] | (pcm[2] << 8);
        ASSERT_GT(index, last[pcm[0]]) << "per-producer order";
        last[pcm[0]] = index;
        ++received;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(received, accepted.load());
    EXPECT_GE(received, static_cast<int>(AUDIO_CHANNEL_CAPACITY));
}

}  // namespace
}  // namespace vantrel::audio
