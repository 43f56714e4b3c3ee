#include "audio/channel.h"

namespace vantrel::audio {

bool AudioChannelCore::try_push(AudioMessage message) {
    {
        std::lock_guard lock(mutex_);
        if (!receiver_alive_ || queue_.size() >= AUDIO_CHANNEL_CAPACITY) return false;
        queue_.push_back(std::move(message));
    }
    notify();
    return true;
}

std::optional<AudioMessage> AudioChannelCore::try_pop() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    AudioMessage message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

bool AudioChannelCore::closed() const {
    std::lock_guard lock(mutex_);
    return senders_ == 0 && queue_.empty();
}

void AudioChannelCore::set_notify(std::function<void()> notify) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

void AudioChannelCore::add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
}

void AudioChannelCore::drop_sender() {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        last = --senders_ == 0;
    }
    if (last) notify();
}

void AudioChannelCore::drop_receiver() {
    std::lock_guard lock(mutex_);
    receiver_alive_ = false;
    queue_.clear();
    notify_ = nullptr;
}

void AudioChannelCore::notify() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        callback = notify_;
    }
    if (callback) callback();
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

AudioReceiver::~AudioReceiver() {
    if (core_) core_->drop_receiver();
}

std::pair<AudioSender, AudioReceiver> make_audio_channel() {
    auto core = std::make_shared<AudioChannelCore>();
    return {AudioSender(core), AudioReceiver(core)};
}

}  // namespace vantrel::audio
