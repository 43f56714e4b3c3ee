#include "audio/mic.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics.h"

namespace vantrel::audio {

void on_mic_data(MicCallbackContext& context, std::span<const float> interleaved) {
    std::vector<float> mono = context.native_channels >= 2 ? downmix_to_mono(interleaved, context.native_channels)
                                                           : std::vector<float>(interleaved.begin(), interleaved.end());
    if (!mono.empty()) {
        for (float& sample : mono) sample *= MIC_GAIN;
        // The gate tests the amplified value; a NaN fails the comparison and passes.
        for (float& sample : mono) {
            if (std::fabs(sample) < MIC_GATE_THRESHOLD) sample = 0.0F;
        }
    }
    std::vector<float> resampled;
    if (context.native_sample_rate == TARGET_SAMPLE_RATE) {
        resampled = std::move(mono);
    } else {
        std::lock_guard lock(context.mic_resampler_lock);
        resampled = resample_linear(mono, context.native_sample_rate, TARGET_SAMPLE_RATE, context.mic_resampler_state);
    }
    auto pcm = f32_to_pcm16_le(resampled);
    // A buffer shorter than one output sample carries nothing worth a message on the wire.
    if (pcm.empty()) return;
    (void)context.chunk_sender.try_send(Chunk{std::move(pcm)});
}

void on_mic_stream_error(const std::string& description) { diag::err("[mic] stream error: " + description); }

Result<std::unique_ptr<platform::InputStream>> open_mic_stream(platform::AudioInputHost& host, AudioSender chunk_sender,
                                                              CaptureFailureHandler on_failure) {
    auto device = host.default_input_device();
    if (!device) return fail(AppError::audio("No microphone found"));
    auto config = device->default_input_config();
    if (!config) return fail(AppError::audio("Failed to get mic config: " + config.error()));
    diag::err("[mic] Opening at native " + std::to_string(config->sample_rate) + "Hz " +
              std::to_string(config->channels) + "ch, resampling to " + std::to_string(TARGET_SAMPLE_RATE) + "Hz mono");
    auto context = std::make_shared<MicCallbackContext>(std::move(chunk_sender), config->sample_rate, config->channels);
    auto stream = device->build_input_stream_f32(
        *config, [context](std::span<const float> buffer) { on_mic_data(*context, buffer); },
        [on_failure = std::move(on_failure)](const std::string& description) {
            on_mic_stream_error(description);
            if (on_failure) on_failure(description);
        });
    context.reset();  // the stream's callback holds the only reference from here on
    if (!stream) return fail(AppError::audio("Failed to build mic stream: " + stream.error()));
    if (auto started = (*stream)->play(); !started) {
        stream->reset();
        return fail(AppError::audio("Failed to start mic: " + started.error()));
    }
    return std::move(*stream);
}

void run_mic_stream(platform::AudioInputHost& host, MicReadySender ready, const StopReceiver& stop,
                    AudioSender chunk_sender, CaptureFailureHandler on_failure) {
    auto stream = open_mic_stream(host, std::move(chunk_sender), std::move(on_failure));
    if (!stream) {
        diag::err("[mic] Failed to start stream: " + stream.error().display());
        ready.set_value(std::unexpected(stream.error().message()));
        return;
    }
    ready.set_value({});
    stop.wait();
    stream->reset();
}

}  // namespace vantrel::audio
