#include "audio/system.h"

#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "diagnostics.h"

namespace vantrel::audio {

LoopbackThreadSlot LOOPBACK_THREAD;

std::string_view display_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: return "F32";
        case SampleFormat::I16: return "I16";
        case SampleFormat::I32: return "I32";
        case SampleFormat::I24: return "I24";
    }
    return "F32";
}

SampleFormat detect_sample_format(const platform::MixFormat& format) {
    const auto integer_by_width = [&] {
        if (format.bits_per_sample == 32) return SampleFormat::I32;
        if (format.bits_per_sample == 24) return SampleFormat::I24;
        return SampleFormat::I16;
    };
    if (format.format_tag == platform::FORMAT_TAG_PCM) return integer_by_width();
    if (format.format_tag == platform::FORMAT_TAG_EXTENSIBLE) {
        if (format.sub_format == platform::SUBTYPE_PCM) return integer_by_width();
        if (format.sub_format == platform::SUBTYPE_IEEE_FLOAT) return SampleFormat::F32;
        if (format.bits_per_sample == 32) return SampleFormat::F32;
        if (format.bits_per_sample == 24) return SampleFormat::I24;
        return SampleFormat::I16;
    }
    return SampleFormat::F32;
}

namespace {

std::size_t sample_width(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16: return 2;
        case SampleFormat::I24: return 3;
        case SampleFormat::F32:
        case SampleFormat::I32: return 4;
    }
    return 4;
}

float decode_sample(const std::uint8_t* at, SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: {
            std::uint32_t bits = std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
                                 std::uint32_t(at[3]) << 24;
            return std::bit_cast<float>(bits);
        }
        case SampleFormat::I16: {
            const auto value = static_cast<std::int16_t>(std::uint16_t(at[0]) | std::uint16_t(at[1]) << 8);
            return static_cast<float>(value) * (1.0F / 32768.0F);
        }
        case SampleFormat::I32: {
            const auto value = static_cast<std::int32_t>(std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 |
                                                         std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24);
            return static_cast<float>(value) * (1.0F / 2147483648.0F);
        }
        case SampleFormat::I24: {
            std::uint32_t bits = std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16;
            if (bits & 0x800000U) bits |= 0xFF000000U;  // bit 23 is the sign
            return static_cast<float>(static_cast<std::int32_t>(bits)) * (1.0F / 8388608.0F);
        }
    }
    return 0.0F;
}

}  // namespace

std::vector<std::uint8_t> convert_loopback_packet(const std::uint8_t* data, std::size_t byte_count,
                                                  std::uint32_t frame_count, std::uint16_t channels,
                                                  std::uint16_t bits_per_sample, SampleFormat format,
                                                  LoopbackResampler& resampler) {
    if (channels == 0) return {};
    const std::size_t bytes_per_sample = (std::size_t(bits_per_sample) + 7) / 8;
    const std::size_t stride = std::size_t(channels) * bytes_per_sample;
    const std::size_t width = sample_width(format);
    std::size_t frames = frame_count;
    // Only whole frames that the byte count holds are read.
    if (stride == 0) {
        frames = 0;
    } else if (frames > byte_count / stride) {
        frames = byte_count / stride;
    }
    if (frames == 0) return {};

    std::vector<float> mono;
    mono.reserve(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0F;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::size_t offset = i * stride + c * bytes_per_sample;
            // A container narrower than the format's width leaves the last samples short.
            if (offset + width <= byte_count) sum += decode_sample(data + offset, format);
        }
        mono.push_back(sum / static_cast<float>(channels));
    }

    // The interpolation of resample_linear, without its copy shortcut for equal rates.
    ResamplerState state{resampler.position, resampler.last_sample};
    std::vector<float> resampled;
    if (resampler.from_rate == resampler.to_rate) {
        // Every fraction is 0, yet the interpolation still runs: an infinite or NaN neighbour makes
        // the sample NaN, as it would at any other rate.
        resampled.resize(mono.size());
        float prev = state.last_sample;
        for (std::size_t i = 0; i < mono.size(); ++i) {
            resampled[i] = (mono[i] - prev) * 0.0F + prev;
            prev = mono[i];
        }
        state.last_sample = mono.back();
    } else {
        resampled = resample_linear(mono, resampler.from_rate, resampler.to_rate, state);
    }
    resampler.position = state.position;
    resampler.last_sample = state.last_sample;
    return f32_to_pcm16_le(resampled);
}

// The capture owns its sender: the channel closes when its last sender goes, so the session ends
// with the capture.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
Result<void> run_loopback_capture(AudioSender chunk_sender, const platform::LoopbackOpener& open,
                                  const LoopbackStop& stop, const std::function<void()>& on_started) {
    auto opened = open();
    if (!opened) return fail(AppError::audio(opened.error()));
    auto& client = **opened;

    auto format = client.mix_format();
    if (!format) return fail(AppError::audio("GetMixFormat failed: " + format.error()));
    const SampleFormat sample_format = detect_sample_format(*format);
    diag::err("[wasapi-loopback] device format: " + std::to_string(format->samples_per_sec) + " Hz, " +
              std::to_string(format->channels) + " ch, " + std::to_string(format->bits_per_sample) +
              " bit, format=" + std::string(display_name(sample_format)));
    if (auto done = client.initialize(LOOPBACK_BUFFER_DURATION); !done) {
        return fail(AppError::audio("IAudioClient::Initialize failed: " + done.error()));
    }
    if (auto done = client.open_capture_service(); !done) {
        return fail(AppError::audio("GetService(IAudioCaptureClient) failed: " + done.error()));
    }
    if (auto done = client.start(); !done) return fail(AppError::audio("IAudioClient::Start failed: " + done.error()));
    diag::err("[wasapi-loopback] capture started");
    if (on_started) on_started();

    LoopbackResampler resampler{0.0, format->samples_per_sec, TARGET_SAMPLE_RATE, 0.0F};
    std::vector<std::uint8_t> silence;
    while (true) {
        if (stop.load()) {
            client.stop();
            diag::err("[wasapi-loopback] capture stopped");
            return {};
        }
        // The stream stays on the endpoint it opened, which the user no longer hears.
        if (client.default_endpoint_changed()) return fail(AppError::audio("the default playback device changed"));
        auto size = client.next_packet_size();
        if (!size) return fail(AppError::audio("GetNextPacketSize failed: " + size.error()));
        while (*size != 0) {
            auto packet = client.get_buffer();
            if (!packet) return fail(AppError::audio("GetBuffer failed: " + packet.error()));
            // A silent packet's data is not to be read: it stands for as many frames of silence,
            // which the speech service must hear as the pause it is.
            const bool silent = (packet->flags & platform::BUFFER_FLAG_SILENT) != 0;
            if (packet->frames != 0 && (silent || packet->data != nullptr)) {
                const std::size_t bytes = std::size_t(packet->frames) * format->block_align;
                if (silent && silence.size() < bytes) silence.resize(bytes);  // zeros only
                auto pcm = convert_loopback_packet(silent ? silence.data() : packet->data, bytes, packet->frames,
                                                   format->channels, format->bits_per_sample, sample_format, resampler);
                if (!pcm.empty()) (void)chunk_sender.try_send(Chunk{std::move(pcm)});
            }
            if (auto released = client.release_buffer(packet->frames); !released) {
                return fail(AppError::audio("ReleaseBuffer failed: " + released.error()));
            }
            if (stop.load()) break;
            size = client.next_packet_size();
            if (!size) return fail(AppError::audio("GetNextPacketSize failed: " + size.error()));
        }
        std::this_thread::sleep_for(LOOPBACK_IDLE_SLEEP);
    }
}

void loopback_thread_main(AudioSender chunk_sender, const platform::LoopbackOpener& open, const LoopbackStop& stop,
                          LoopbackStartedSender started, const CaptureFailureHandler& on_failure) {
    bool reported = false;
    auto outcome = run_loopback_capture(std::move(chunk_sender), open, stop, [&] {
        started.set_value({});
        reported = true;
    });
    if (outcome) return;
    diag::err("[wasapi-loopback] capture thread error: " + outcome.error().display());
    if (!reported) {
        started.set_value(fail(outcome.error()));
    } else if (on_failure) {
        on_failure(outcome.error().message());
    }
}

Result<void> start_loopback_capture(AudioSender chunk_sender, const LoopbackSeams& seams, CaptureFailureHandler on_failure) {
    if (LOOPBACK_THREAD.registered()) return fail(AppError::audio("WASAPI loopback capture is already running"));
    auto stop = std::make_shared<LoopbackStop>(false);
    LoopbackStartedSender started;
    auto started_rx = started.get_future();
    auto thread = seams.spawn("wasapi-loopback", [sender = std::move(chunk_sender), open = seams.open, stop,
                                                  started = std::move(started), on_failure = std::move(on_failure)]() mutable {
        loopback_thread_main(std::move(sender), open, *stop, std::move(started), on_failure);
    });
    if (!thread) return fail(AppError::audio("Failed to spawn WASAPI thread: " + thread.error()));

    // A start answers success only for a capture that runs, since the page then shows the source as on.
    const bool answered = started_rx.wait_for(seams.start_timeout) == std::future_status::ready;
    Result<void> report = fail(AppError::audio("WASAPI loopback startup timed out"));
    if (answered) {
        try {
            report = started_rx.get();
        } catch (const std::future_error&) {
            // the thread ended without reporting
        }
    }
    if (!report) {
        if (answered) {
            thread->join();  // it has ended, or ends right after its report
        } else {
            stop->store(true);  // a start that comes late ends at its first look at the stop
            thread->detach();
        }
        return report;
    }
    auto displaced = LOOPBACK_THREAD.store(LoopbackRun{std::move(*thread), std::move(stop)});
    // A run that another start registered meanwhile is no longer anyone's to stop: it is told to
    // end now and ends unwatched.
    if (displaced) {
        displaced->stop->store(true);
        if (displaced->thread.joinable()) displaced->thread.detach();
    }
    return {};
}

void stop_loopback_capture() {
    auto run = LOOPBACK_THREAD.take();
    if (!run) return;
    run->stop->store(true);
    if (run->thread.joinable()) run->thread.join();
}

void release_loopback_capture() {
    auto run = LOOPBACK_THREAD.take();
    if (!run) return;
    run->stop->store(true);
    if (run->thread.joinable()) run->thread.detach();
}

}  // namespace vantrel::audio
