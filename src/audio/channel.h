#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace vantrel::audio {

struct Chunk {
    std::vector<std::uint8_t> pcm;
};
struct Close {};
using AudioMessage = std::variant<Chunk, Close>;

inline constexpr std::size_t AUDIO_CHANNEL_CAPACITY = 256;

// The shared queue behind one session's channel. Producers never wait; the one receiver is told
// through a callback when a message arrives or the last sender goes, so it can wake on its own
// executor instead of blocking a thread.
class AudioChannelCore {
public:
    bool try_push(AudioMessage message);
    // A message, or none when the queue is empty (closed() then says whether more can come).
    std::optional<AudioMessage> try_pop();
    [[nodiscard]] bool closed() const;
    void set_notify(std::function<void()> notify);
    void add_sender();
    void drop_sender();
    void drop_receiver();

private:
    void notify();
    mutable std::mutex mutex_;
    std::deque<AudioMessage> queue_;
    std::function<void()> notify_;
    std::size_t senders_ = 0;
    bool receiver_alive_ = true;
};

// Cloneable sending end. Sending never waits: a message that finds the channel full, or the
// receiver gone, is dropped.
class AudioSender {
public:
    explicit AudioSender(std::shared_ptr<AudioChannelCore> core);
    AudioSender(const AudioSender& other);
    AudioSender& operator=(const AudioSender& other);
    AudioSender(AudioSender&& other) noexcept = default;
    AudioSender& operator=(AudioSender&& other) noexcept;
    ~AudioSender();

    bool try_send(AudioMessage message) const;

private:
    void release();
    std::shared_ptr<AudioChannelCore> core_;
};

class AudioReceiver {
public:
    explicit AudioReceiver(std::shared_ptr<AudioChannelCore> core) : core_(std::move(core)) {}
    AudioReceiver(const AudioReceiver&) = delete;
    AudioReceiver& operator=(const AudioReceiver&) = delete;
    AudioReceiver(AudioReceiver&&) noexcept = default;
    AudioReceiver& operator=(AudioReceiver&&) noexcept = default;
    ~AudioReceiver();

    std::optional<AudioMessage> try_receive() { return core_->try_pop(); }
    [[nodiscard]] bool closed() const { return core_->closed(); }
    void set_notify(std::function<void()> notify) { core_->set_notify(std::move(notify)); }

private:
    std::shared_ptr<AudioChannelCore> core_;
};

std::pair<AudioSender, AudioReceiver> make_audio_channel();

}  // namespace vantrel::audio
