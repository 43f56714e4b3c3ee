/*
 * Stands in for the platform audio-input library and the loopback endpoint, so capture code can
 * run in tests without hardware. A FakeInputScript decides which opening step fails. FakeInputHost
 * hands out a FakeInputDevice, which stores the stream's callbacks in a FakeInputRecord shared
 * with each FakeInputStream, and the test then pushes buffers or errors through deliver and fail.
 * FakeLoopbackClient reads FakePackets from a FakeLoopbackRecord, logs its setup calls there and
 * fails the LoopbackStep it was built with. ReportedEnds collects session-end reports, drain
 * empties a receiver, and eventually polls a condition set by threads the test does not control.
 */
#pragma once
// Fakes of the platform audio interfaces and a capture of diagnostic lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/channel.h"
#include "commands/audio.h"
#include "diagnostics.h"
#include "platform/audio_input.h"
#include "platform/loopback.h"
#include "support/diag_lines.h"

namespace vantrel::test {

// Everything a test's session channel received, in order.
struct Drained {
    std::vector<std::vector<std::uint8_t>> chunks;
    bool closed_marker = false;
};
// Takes only what is waiting now: the loop stops at the first empty try_receive, so a chunk sent
// later is left for the next call. Any message that is not a Chunk counts as the close marker.
inline Drained drain(audio::AudioReceiver& receiver) {
    Drained drained;
    while (auto message = receiver.try_receive()) {
        if (auto* chunk = std::get_if<audio::Chunk>(&*message)) {
            drained.chunks.push_back(chunk->pcm);
        } else {
            drained.closed_marker = true;
        }
    }
    return drained;
}

// ---- the audio-input library ---------------------------------------------------------------------

struct FakeInputScript {
    // Each error, when set, makes the matching call fail with exactly this text; has_device false
    // makes default_input_device answer null.
    bool has_device = true;
    std::optional<std::string> config_error;
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
    // What default_input_config answers when config_error is unset; the stream test sees it logged
    // as 48000 Hz, 2 channels.
    platform::InputConfig config{2, 48000};
    // Runs inside default_input_device: lets a test hold the opening back.
    std::function<void()> on_open;
};

// Starts from the default script and applies one change, so each case names only what it alters.
template <class Change>
FakeInputScript script_with(Change change) {
    FakeInputScript script;
    change(script);
    return script;
}

// Shared by the host and every stream it builds, so the counts outlive the stream that changed
// them. The callbacks are guarded by mutex, and the counters are atomic so a test can read them
// while a capture thread runs.
struct FakeInputRecord {
    std::mutex mutex;
    platform::InputDataCallback on_data;
    platform::InputErrorCallback on_error;
    std::atomic<int> streams_alive{0};
    std::atomic<int> devices_opened{0};
    std::atomic<bool> playing{false};
};

class FakeInputStream final : public platform::InputStream {
public:
    FakeInputStream(std::shared_ptr<FakeInputRecord> record, std::optional<std::string> play_error)
        : record_(std::move(record)), play_error_(std::move(play_error)) {
        // Counted here and uncounted in the destructor, so streams_alive is the number of streams
        // not yet destroyed; zero after a run means the code under test let its stream go.
        ++record_->streams_alive;
    }
    ~FakeInputStream() override {
        // Clears the callbacks under the same lock that deliver and fail hold, so a buffer played
        // after the stream is gone reaches nothing.
        std::lock_guard lock(record_->mutex);
        record_->on_data = nullptr;
        record_->on_error = nullptr;
        record_->playing = false;
        --record_->streams_alive;
    }
    platform::AudioResult<void> play() override {
        // A scripted play error leaves playing false; the stream still exists until its owner
        // drops it.
        if (play_error_) return std::unexpected(*play_error_);
        record_->playing = true;
        return {};
    }

private:
    std::shared_ptr<FakeInputRecord> record_;
    std::optional<std::string> play_error_;
};

class FakeInputHost final : public platform::AudioInputHost {
public:
    explicit FakeInputHost(FakeInputScript script = {}) : script_(std::move(script)) {}

    std::unique_ptr<platform::InputDevice> default_input_device() override;

    // Plays one buffer into the running stream's data callback, as the library's thread would.
    void deliver(std::span<const float> buffer) {
        // The callback runs while the record's lock is held, so it must not take that lock itself;
        // with no stream built, or after it is destroyed, the call does nothing.
        std::lock_guard lock(record->mutex);
        if (record->on_data) record->on_data(buffer);
    }
    // Reports the running stream as failed, as the library's thread would.
    void fail(const std::string& description) {
        std::lock_guard lock(record->mutex);
        if (record->on_error) record->on_error(description);
    }

    // Public so FakeInputDevice can read the scripted answers.
    FakeInputScript script_;
    std::shared_ptr<FakeInputRecord> record = std::make_shared<FakeInputRecord>();
};

class FakeInputDevice final : public platform::InputDevice {
public:
    // Holds the host by reference: the host must outlive every device it hands out.
    explicit FakeInputDevice(FakeInputHost& host) : host_(host) {}
    platform::AudioResult<platform::InputConfig> default_input_config() override {
        if (host_.script_.config_error) return std::unexpected(*host_.script_.config_error);
        return host_.script_.config;
    }
    platform::AudioResult<std::unique_ptr<platform::InputStream>> build_input_stream_f32(
        const platform::InputConfig&, platform::InputDataCallback on_data, platform::InputErrorCallback on_error) override {
        // A build error returns before the callbacks are stored, so deliver and fail stay no-ops
        // after it. The config argument is ignored.
        if (host_.script_.build_error) return std::unexpected(*host_.script_.build_error);
        {
            std::lock_guard lock(host_.record->mutex);
            host_.record->on_data = std::move(on_data);
            host_.record->on_error = std::move(on_error);
        }
        // The play error is passed on here, so in the play case building succeeds and only play
        // fails.
        return std::make_unique<FakeInputStream>(host_.record, host_.script_.play_error);
    }

private:
    FakeInputHost& host_;
};

inline std::unique_ptr<platform::InputDevice> FakeInputHost::default_input_device() {
    // on_open runs before anything is counted or returned, so a test that blocks in it keeps the
    // caller inside the open; devices_opened counts even a missing device.
    if (script_.on_open) script_.on_open();
    ++record->devices_opened;
    if (!script_.has_device) return nullptr;
    return std::make_unique<FakeInputDevice>(*this);
}

// ---- the loopback endpoint -----------------------------------------------------------------------

struct FakePacket {
    // null_data makes get_buffer hand out a null data pointer while frames and flags are still
    // reported.
    std::vector<std::uint8_t> bytes;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
    bool null_data = false;
};

// Names the one call a FakeLoopbackClient fails; None leaves every call succeeding.
enum class LoopbackStep { None, MixFormat, Initialize, Service, Start, NextPacketSize, GetBuffer, ReleaseBuffer };

struct FakeLoopbackRecord {
    std::mutex mutex;
    std::deque<FakePacket> packets;  // waiting to be read
    std::vector<std::uint32_t> released;
    // Setup calls and stop, in the order made, failed ones included.
    std::vector<std::string> calls;
    std::atomic<bool> destroyed{false};
    std::atomic<int> rounds{0};  // next_packet_size calls
    // Mid-stream faults: the device goes away (the next size fails), or another endpoint becomes the default.
    std::atomic<bool> device_lost{false};
    std::atomic<bool> default_changed{false};

    void push(FakePacket packet) {
        std::lock_guard lock(mutex);
        packets.push_back(std::move(packet));
    }
};

class FakeLoopbackClient final : public platform::LoopbackClient {
public:
    FakeLoopbackClient(std::shared_ptr<FakeLoopbackRecord> record, platform::MixFormat format, LoopbackStep failing)
        : record_(std::move(record)), format_(format), failing_(failing) {}
    // Lets a test see that the code under test dropped its client.
    ~FakeLoopbackClient() override { record_->destroyed = true; }

    platform::LoopbackResult<platform::MixFormat> mix_format() override {
        if (auto failed = step(LoopbackStep::MixFormat, "mix_format")) return std::unexpected(*failed);
        return format_;
    }
    platform::LoopbackResult<void> initialize(std::int64_t duration) override {
        // The duration goes into the logged name, so a test can check the value passed.
        if (auto failed = step(LoopbackStep::Initialize, "initialize " + std::to_string(duration))) {
            return std::unexpected(*failed);
        }
        return {};
    }
    platform::LoopbackResult<void> open_capture_service() override {
        if (auto failed = step(LoopbackStep::Service, "service")) return std::unexpected(*failed);
        return {};
    }
    platform::LoopbackResult<void> start() override {
        if (auto failed = step(LoopbackStep::Start, "start")) return std::unexpected(*failed);
        return {};
    }
    platform::LoopbackResult<std::uint32_t> next_packet_size() override {
        // Counted before any failure, so rounds includes failed polls; a scripted NextPacketSize
        // failure is reported ahead of device_lost.
        ++record_->rounds;
        if (failing_ == LoopbackStep::NextPacketSize) return std::unexpected(std::string("no size (0x88890004)"));
        if (record_->device_lost) return std::unexpected(std::string("device invalidated (0x88890004)"));
        // An empty queue gives 0; a front packet of 0 frames gives 1 and one of 480 gives 480, so
        // the caller goes on to get_buffer even for an empty packet.
        std::lock_guard lock(record_->mutex);
        // A waiting packet is announced even when it turns out to hold no frames.
        return record_->packets.empty() ? 0U : std::max(record_->packets.front().frames, 1U);
    }
    platform::LoopbackResult<platform::LoopbackPacket> get_buffer() override {
        if (failing_ == LoopbackStep::GetBuffer) return std::unexpected(std::string("no buffer (0x88890004)"));
        std::lock_guard lock(record_->mutex);
        // Expects a waiting packet, as next_packet_size announced. The packet is moved into
        // current_ so the data pointer handed out stays valid until the next get_buffer or the
        // client's destruction.
        current_ = std::move(record_->packets.front());
        record_->packets.pop_front();
        return platform::LoopbackPacket{current_.null_data ? nullptr : current_.bytes.data(), current_.frames,
                                        current_.flags};
    }
    platform::LoopbackResult<void> release_buffer(std::uint32_t frames) override {
        std::lock_guard lock(record_->mutex);
        // The frame count is recorded before the scripted failure, so released lists failed
        // attempts too.
        record_->released.push_back(frames);
        if (failing_ == LoopbackStep::ReleaseBuffer) return std::unexpected(std::string("not released (0x88890004)"));
        return {};
    }
    void stop() override {
        std::lock_guard lock(record_->mutex);
        record_->calls.emplace_back("stop");
    }
    // Answers whatever the test last set, on every call; nothing resets it.
    bool default_endpoint_changed() override { return record_->default_changed; }

private:
    // Logs the call before deciding, so a failing step still appears in calls; the error text
    // comes back only for the step this client was built to fail.
    std::optional<std::string> step(LoopbackStep which, std::string call) {
        std::lock_guard lock(record_->mutex);
        record_->calls.push_back(std::move(call));
        if (which == failing_) return "step failed (0x88890004)";
        return std::nullopt;
    }

    std::shared_ptr<FakeLoopbackRecord> record_;
    platform::MixFormat format_;
    LoopbackStep failing_;
    FakePacket current_;
};

// The mix format a fake client reports unless a test passes another.
inline platform::MixFormat float_stereo_48k() {
    return {platform::FORMAT_TAG_EXTENSIBLE, 2, 48000, 8, 32, platform::SUBTYPE_IEEE_FLOAT};
}

inline platform::LoopbackOpener fake_opener(std::shared_ptr<FakeLoopbackRecord> record,
                                            platform::MixFormat format = float_stereo_48k(),
                                            LoopbackStep failing = LoopbackStep::None) {
    // Each call builds a new client on the same record, so a reopened capture shares the packet
    // queue and call log with the one before.
    return [record, format, failing]() -> platform::LoopbackResult<std::unique_ptr<platform::LoopbackClient>> {
        return std::make_unique<FakeLoopbackClient>(record, format, failing);
    };
}

// What the page is told of sessions that ended without a stop, as (tag, reason) in order.
class ReportedEnds {
public:
    using Report = std::pair<std::string, std::string>;
    // The reporter captures this, so the ReportedEnds must outlive every use of it; the app handle
    // is ignored.
    commands::SessionEndReporter reporter() {
        return [this](const shell::AppHandle&, std::string_view tag, const std::string& reason) {
            std::lock_guard lock(mutex_);
            reports_.emplace_back(tag, reason);
        };
    }
    // Returns a copy taken under the lock, so it can be read while reports keep arriving.
    std::vector<Report> get() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

// Polls until the condition holds or the time runs out.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a zero timeout; otherwise it is polled about every millisecond.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vantrel::test
