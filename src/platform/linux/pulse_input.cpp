// The microphone on PulseAudio: the default source, recorded as 32-bit float at the source's own
// rate and channel count. The stream's callbacks run on the threaded main loop's thread.
#include <cstring>
#include <vector>

#include "platform/audio_input.h"
#include "platform/linux/pulse_connection.h"

namespace vantrel::platform {
namespace {

constexpr std::chrono::milliseconds MIC_FRAGMENT{10};

class PulseInputStream final : public InputStream {
public:
    PulseInputStream(std::shared_ptr<pulse::ThreadedConnection> connection, InputDataCallback on_data,
                     InputErrorCallback on_error)
        : connection_(std::move(connection)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

    ~PulseInputStream() override {
        if (stream_ != nullptr) {
            pulse::ThreadedConnection::Lock lock(*connection_);
            // With the callbacks cleared under the loop's lock, none runs after this point.
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        on_data_ = nullptr;
        on_error_ = nullptr;
        // The connection goes with the last stream that uses it; its destructor joins the loop's thread.
    }

    AudioResult<void> connect(const std::string& source, const InputConfig& config) {
        pa_sample_spec sample{PA_SAMPLE_FLOAT32LE, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
        if (!pa_sample_spec_valid(&sample)) return std::unexpected(std::string("Invalid sample format"));
        pulse::ThreadedConnection::Lock lock(*connection_);
        stream_ = pa_stream_new(connection_->context(), "Vantrel microphone", &sample, nullptr);
        if (stream_ == nullptr) return std::unexpected(pulse::error_text(connection_->context()));
        pa_stream_set_state_callback(stream_, &PulseInputStream::on_state, this);
        pa_stream_set_read_callback(stream_, &PulseInputStream::on_readable, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = pulse::fragment_bytes(sample, MIC_FRAGMENT);
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0) {
            return std::unexpected(pulse::error_text(connection_->context()));
        }
        while (true) {
            const auto state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(pulse::error_text(connection_->context()));
            pa_threaded_mainloop_wait(connection_->loop());
        }
        ready_ = true;
        return {};
    }

    AudioResult<void> play() override {
        const bool done = connection_->run([&] {
            return pa_stream_cork(
                stream_, 0, [](pa_stream*, int, void* data) { static_cast<PulseInputStream*>(data)->connection_->signal(); },
                this);
        });
        if (!done) return std::unexpected(pulse::error_text(connection_->context()));
        return {};
    }

private:
    static void on_state(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseInputStream*>(data);
        self->connection_->signal();
        if (self->ready_ && pa_stream_get_state(stream) == PA_STREAM_FAILED && self->on_error_) {
            self->on_error_(pulse::error_text(self->connection_->context()));
        }
    }

    static void on_readable(pa_stream* stream, std::size_t, void* data) {
        auto* self = static_cast<PulseInputStream*>(data);
        while (pa_stream_readable_size(stream) > 0) {
            const void* bytes = nullptr;
            std::size_t length = 0;
            if (pa_stream_peek(stream, &bytes, &length) < 0) {
                if (self->on_error_) self->on_error_(pulse::error_text(self->connection_->context()));
                return;
            }
            if (length == 0) return;  // nothing queued after all: no drop
            if (bytes != nullptr) {
                // Copied out: the server's memory block makes no promise of float alignment.
                self->buffer_.resize(length / sizeof(float));
                std::memcpy(self->buffer_.data(), bytes, self->buffer_.size() * sizeof(float));
                if (self->on_data_) self->on_data_(self->buffer_);
            }
            pa_stream_drop(stream);
        }
    }

    std::shared_ptr<pulse::ThreadedConnection> connection_;
    InputDataCallback on_data_;
    InputErrorCallback on_error_;
    pa_stream* stream_ = nullptr;
    bool ready_ = false;
    std::vector<float> buffer_;
};

class PulseInputDevice final : public InputDevice {
public:
    PulseInputDevice(std::shared_ptr<pulse::ThreadedConnection> connection, std::string source)
        : connection_(std::move(connection)), source_(std::move(source)) {}

    AudioResult<InputConfig> default_input_config() override {
        auto sample = pulse::source_format(*connection_, source_);
        if (!sample) return std::unexpected(sample.error());
        return InputConfig{sample->sample.channels, sample->sample.rate};
    }

    AudioResult<std::unique_ptr<InputStream>> build_input_stream_f32(const InputConfig& config,
                                                                  InputDataCallback on_data,
                                                                  InputErrorCallback on_error) override {
        auto stream = std::make_unique<PulseInputStream>(connection_, std::move(on_data), std::move(on_error));
        if (auto connected = stream->connect(source_, config); !connected) return std::unexpected(connected.error());
        return stream;
    }

private:
    std::shared_ptr<pulse::ThreadedConnection> connection_;
    std::string source_;
};

class PulseInputHost final : public AudioInputHost {
public:
    explicit PulseInputHost(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    // A fresh connection per device: each stream then owns its loop's thread.
    std::unique_ptr<InputDevice> default_input_device() override {
        auto connection = pulse::ThreadedConnection::connect("Vantrel", timeout_);
        if (!connection) return nullptr;
        auto source = pulse::default_device_name(*connection, false);
        if (!source) return nullptr;
        return std::make_unique<PulseInputDevice>(std::move(connection), std::move(*source));
    }

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace

std::shared_ptr<AudioInputHost> default_audio_input_host(std::chrono::milliseconds connect_timeout) {
    return std::make_shared<PulseInputHost>(connect_timeout);
}

}  // namespace vantrel::platform
