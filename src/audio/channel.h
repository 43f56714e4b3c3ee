#pragma once
// The audio channel of one speech session: a bounded first-in-first-out queue of AUDIO_CHANNEL_CAPACITY
// messages with cloneable senders and one receiver, the session's writer. Producers run on capture
// threads and never wait: a message that finds the queue full, or the receiver gone, is dropped.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::audio {

// 16-bit signed little-endian PCM, mono, 16 kHz.
struct Chunk {
    std::vector<std::uint8_t> pcm;
};
// Ends the session: the writer answers it with the close-stream message.
struct Close {};
using AudioMessage = std::variant<Chunk, Close>;

// A slot holds one message whatever its length: the bound counts messages, not bytes.
inline constexpr std::size_t AUDIO_CHANNEL_CAPACITY = 256;

class AudioChannelCore {
public:
    bool try_push(AudioMessage message);
    std::optional<AudioMessage> try_pop();
    // Every sender is gone and every queued message has been taken.
    [[nodiscard]] bool closed() const;
    // A message is queued, or the channel is closed: the receiver would not wait.
    [[nodiscard]] bool ready() const;
    // Arms a one-shot wake-up, called from whichever thread next makes the channel ready. Answers
    // false, and arms nothing, when it is ready already.
    bool wake_when_ready(std::function<void()> wake);
    void add_sender();
    void drop_sender();
    void drop_receiver();

private:
    mutable std::mutex mutex_;
    std::deque<AudioMessage> queue_;
    std::function<void()> wake_;
    std::size_t senders_ = 0;
    bool receiver_alive_ = true;
};

// Cloneable sending end; safe from any thread. A moved-from sender drops everything it is given.
class AudioSender {
public:
    explicit AudioSender(std::shared_ptr<AudioChannelCore> core);
    AudioSender(const AudioSender& other);
    AudioSender& operator=(const AudioSender& other);
    AudioSender(AudioSender&& other) noexcept = default;
    AudioSender& operator=(AudioSender&& other) noexcept;
    ~AudioSender();

    // Never waits. False when the message was dropped (full, or the receiver is gone).
    bool try_send(AudioMessage message) const;

private:
    void release();
    std::shared_ptr<AudioChannelCore> core_;
};

// The one receiving end. Dropping it discards what is queued and makes every later send fail.
class AudioReceiver {
public:
    explicit AudioReceiver(std::shared_ptr<AudioChannelCore> core) : core_(std::move(core)) {}
    AudioReceiver(const AudioReceiver&) = delete;
    AudioReceiver& operator=(const AudioReceiver&) = delete;
    AudioReceiver(AudioReceiver&& other) noexcept = default;
    AudioReceiver& operator=(AudioReceiver&& other) noexcept;
    ~AudioReceiver();

    std::optional<AudioMessage> try_receive() { return core_->try_pop(); }
    [[nodiscard]] bool closed() const { return core_->closed(); }
    [[nodiscard]] bool ready() const { return core_->ready(); }
    bool wake_when_ready(std::function<void()> wake) { return core_->wake_when_ready(std::move(wake)); }

private:
    void release();
    std::shared_ptr<AudioChannelCore> core_;
};

std::pair<AudioSender, AudioReceiver> make_audio_channel();

}  // namespace vantrel::audio
