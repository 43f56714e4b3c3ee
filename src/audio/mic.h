#pragma once
// The microphone source: a "mic-capture" thread owns a 32-bit float input stream on the default
// input device; the stream's callback turns each buffer into 16 kHz mono PCM for the "mic" session.
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "audio/capture_thread.h"
#include "audio/channel.h"
#include "audio/processing.h"
#include "audio/stop_channel.h"
#include "platform/audio_input.h"
#include "state.h"

namespace vantrel::audio {

inline constexpr float MIC_GAIN = 3.0F;
inline constexpr float MIC_GATE_THRESHOLD = 0.01F;

// Owned by the data callback for the life of the stream.
struct MicCallbackContext {
    MicCallbackContext(AudioSender sender, std::uint32_t rate, std::uint16_t channels)
        : chunk_sender(std::move(sender)), native_sample_rate(rate), native_channels(channels) {}

    AudioSender chunk_sender;
    std::mutex mic_resampler_lock;
    ResamplerState mic_resampler_state;
    std::uint32_t native_sample_rate;
    std::uint16_t native_channels;
};

// The thread's one start result: success, or the failure's message without the "Audio error: " prefix.
using MicStartResult = std::expected<void, std::string>;
using MicReadySender = std::promise<MicStartResult>;

void on_mic_data(MicCallbackContext& context, std::span<const float> interleaved);
void on_mic_stream_error(const std::string& description);

// A stream error is logged and handed to `on_failure`.
Result<std::unique_ptr<platform::InputStream>> open_mic_stream(platform::AudioInputHost& host, AudioSender chunk_sender,
                                                              CaptureFailureHandler on_failure = {});

// The body of the "mic-capture" thread.
void run_mic_stream(platform::AudioInputHost& host, MicReadySender ready, const StopReceiver& stop,
                    AudioSender chunk_sender, CaptureFailureHandler on_failure = {});

}  // namespace vantrel::audio
