#pragma once
// The system-audio source: one "wasapi-loopback" thread reads what the default render endpoint
// plays, packet by packet, and offers each packet as 16 kHz mono PCM to the "system" session.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "audio/capture_thread.h"
#include "audio/channel.h"
#include "audio/processing.h"
#include "platform/loopback.h"
#include "state.h"

namespace vantrel::audio {

enum class SampleFormat { F32, I16, I32, I24 };

std::string_view display_name(SampleFormat format);
SampleFormat detect_sample_format(const platform::MixFormat& format);

inline constexpr std::int64_t LOOPBACK_BUFFER_DURATION = 500000;  // 50 ms in units of 100 ns
inline constexpr std::chrono::milliseconds LOOPBACK_IDLE_SLEEP{5};

struct LoopbackResampler {
    double position = 0.0;
    std::uint32_t from_rate = 0;
    std::uint32_t to_rate = TARGET_SAMPLE_RATE;
    float last_sample = 0.0F;
};

std::vector<std::uint8_t> convert_loopback_packet(const std::uint8_t* data, std::size_t byte_count,
                                                  std::uint32_t frame_count, std::uint16_t channels,
                                                  std::uint16_t bits_per_sample, SampleFormat format,
                                                  LoopbackResampler& resampler);

// A run's own stop request: a stop that races a new start can only ever stop the run it took.
using LoopbackStop = std::atomic<bool>;

struct LoopbackRun {
    std::thread thread;
    std::shared_ptr<LoopbackStop> stop;
};

// The registered "wasapi-loopback" thread, with its stop request; at most one at a time. The lock
// is held only to look, store or take, never while a thread is created or waited for.
class LoopbackThreadSlot {
public:
    [[nodiscard]] bool registered() const {
        std::lock_guard lock(mutex_);
        return run_.has_value();
    }
    // Hands back a run that was registered meanwhile.
    std::optional<LoopbackRun> store(LoopbackRun run) {
        std::lock_guard lock(mutex_);
        return std::exchange(run_, std::move(run));
    }
    std::optional<LoopbackRun> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(run_, std::nullopt);
    }

private:
    mutable std::mutex mutex_;
    std::optional<LoopbackRun> run_;
};

extern LoopbackThreadSlot LOOPBACK_THREAD;

// How long a start waits for the loopback thread to report that capture runs (or why it cannot).
inline constexpr std::chrono::milliseconds LOOPBACK_START_TIMEOUT{30000};

// Where the loopback thread opens its endpoint and how its thread is started; tests replace both.
struct LoopbackSeams {
    platform::LoopbackOpener open = &platform::open_default_loopback;
    ThreadSpawner spawn = &spawn_os_thread;
    std::chrono::milliseconds start_timeout = LOOPBACK_START_TIMEOUT;
};

// Told once by the loopback thread: success when capture has started, else the step that failed.
using LoopbackStartedSender = std::promise<Result<void>>;

// `on_failure` hears of a capture that fails once it has been reported as started.
Result<void> start_loopback_capture(AudioSender chunk_sender, const LoopbackSeams& seams = {},
                                    CaptureFailureHandler on_failure = {});
void stop_loopback_capture();
// Tells the registered thread to end and lets it end unwatched: for a caller that must not wait.
void release_loopback_capture();

// Success when stopped through `stop`; the error of the failing step otherwise. `on_started` runs
// once the endpoint is capturing, before the first packet is read.
Result<void> run_loopback_capture(AudioSender chunk_sender, const platform::LoopbackOpener& open,
                                  const LoopbackStop& stop, const std::function<void()>& on_started = {});
void loopback_thread_main(AudioSender chunk_sender, const platform::LoopbackOpener& open, const LoopbackStop& stop,
                          LoopbackStartedSender started = {}, const CaptureFailureHandler& on_failure = {});

}  // namespace vantrel::audio
