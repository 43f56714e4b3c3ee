#pragma once
// A blocking channel of empty messages: the "mic-capture" thread waits on it while it captures.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vantrel::audio {

class StopChannelCore {
public:
    void signal() {
        std::lock_guard lock(mutex_);
        signalled_ = true;
        changed_.notify_all();
    }
    void sender_gone() {
        std::lock_guard lock(mutex_);
        --senders_;
        changed_.notify_all();
    }
    void sender_added() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }
    // Blocks until a stop message arrives or every sender is gone.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return signalled_ || senders_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
    int senders_ = 0;
};

class StopSender {
public:
    explicit StopSender(std::shared_ptr<StopChannelCore> core) : core_(std::move(core)) { core_->sender_added(); }
    StopSender(const StopSender&) = delete;
    StopSender& operator=(const StopSender&) = delete;
    StopSender(StopSender&& other) noexcept : core_(std::move(other.core_)) {}
    StopSender& operator=(StopSender&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~StopSender() { release(); }

    void send() const {
        if (core_) core_->signal();
    }

private:
    void release() {
        if (core_) core_->sender_gone();
        core_.reset();
    }
    std::shared_ptr<StopChannelCore> core_;
};

class StopReceiver {
public:
    explicit StopReceiver(std::shared_ptr<StopChannelCore> core) : core_(std::move(core)) {}
    void wait() const { core_->wait(); }

private:
    std::shared_ptr<StopChannelCore> core_;
};

inline std::pair<StopSender, StopReceiver> make_stop_channel() {
    auto core = std::make_shared<StopChannelCore>();
    return {StopSender(core), StopReceiver(core)};
}

}  // namespace vantrel::audio
