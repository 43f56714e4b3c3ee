#include "audio/channel.h"

namespace vantrel::audio {

bool AudioChannelCore::try_push(AudioMessage message) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (!receiver_alive_ || queue_.size() >= AUDIO_CHANNEL_CAPACITY) return false;
        queue_.push_back(std::move(message));
        wake = std::exchange(wake_, nullptr);
    }
    // Outside the lock: the wake-up may post work that reads the channel at once.
    if (wake) wake();
    return true;
}

std::optional<AudioMessage> AudioChannelCore::try_pop() {
    std::optional<AudioMessage> message;
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
        message.emplace(std::move(queue_.front()));
        queue_.pop_front();
    }
    return message;
}

bool AudioChannelCore::closed() const {
    std::lock_guard lock(mutex_);
    return senders_ == 0 && queue_.empty();
}

bool AudioChannelCore::ready() const {
    std::lock_guard lock(mutex_);
    return senders_ == 0 || !queue_.empty();
}

bool AudioChannelCore::wake_when_ready(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (senders_ == 0 || !queue_.empty()) return false;
    wake_ = std::move(wake);
    return true;
}

void AudioChannelCore::add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
}

void AudioChannelCore::drop_sender() {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (--senders_ == 0) wake = std::exchange(wake_, nullptr);
    }
    if (wake) wake();
}

void AudioChannelCore::drop_receiver() {
    std::deque<AudioMessage> discarded;
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        receiver_alive_ = false;
        discarded.swap(queue_);
        wake = std::exchange(wake_, nullptr);
    }
    // Destroyed outside the lock: the wake-up may own the last reference to its receiver's owner.
}

AudioSender::AudioSender(std::shared_ptr<AudioChannelCore> core) : core_(std::move(core)) { core_->add_sender(); }

AudioSender::AudioSender(const AudioSender& other) : core_(other.core_) {
    if (core_) core_->add_sender();
}

AudioSender& AudioSender::operator=(const AudioSender& other) {
    if (this != &other) {
        release();
        core_ = other.core_;
        if (core_) core_->add_sender();
    }
    return *this;
}

AudioSender& AudioSender::operator=(AudioSender&& other) noexcept {
    if (this != &other) {
        release();
        core_ = std::move(other.core_);
    }
    return *this;
}

AudioSender::~AudioSender() { release(); }

void AudioSender::release() {
    if (core_) core_->drop_sender();
    core_.reset();
}

bool AudioSender::try_send(AudioMessage message) const { return core_ && core_->try_push(std::move(message)); }

AudioReceiver& AudioReceiver::operator=(AudioReceiver&& other) noexcept {
    if (this != &other) {
        release();
        core_ = std::move(other.core_);
    }
    return *this;
}

AudioReceiver::~AudioReceiver() { release(); }

void AudioReceiver::release() {
    if (core_) core_->drop_receiver();
    core_.reset();
}

std::pair<AudioSender, AudioReceiver> make_audio_channel() {
    auto core = std::make_shared<AudioChannelCore>();
    return {AudioSender(core), AudioReceiver(core)};
}

}  // namespace vantrel::audio
