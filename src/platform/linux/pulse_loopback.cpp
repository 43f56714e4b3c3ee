// System audio on PulseAudio: the monitor source of the default sink, read by the capture thread
// one fragment at a time, in the shape of the Core Audio loopback loop. The mix format is always
// 32-bit float at the sink's rate and channel count: the server converts to what is asked.
#include <algorithm>

#include "platform/linux/pulse_connection.h"
#include "platform/loopback.h"

namespace vantrel::platform {
namespace {

constexpr std::chrono::milliseconds CONNECT_TIMEOUT{5000};
constexpr std::chrono::milliseconds LOOPBACK_FRAGMENT{10};

class PulseLoopback final : public LoopbackClient {
public:
    PulseLoopback(std::shared_ptr<pulse::ThreadedConnection> connection, pulse::DeviceFormat sink)
        : connection_(std::move(connection)), sink_(std::move(sink)) {
        sample_ = {PA_SAMPLE_FLOAT32LE, sink_.sample.rate, sink_.sample.channels};
    }

    ~PulseLoopback() override {
        if (stream_ == nullptr) return;
        pulse::ThreadedConnection::Lock lock(*connection_);
        if (peeked_) pa_stream_drop(stream_);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    LoopbackResult<MixFormat> mix_format() override {
        const auto block = static_cast<std::uint16_t>(pa_frame_size(&sample_));
        return MixFormat{FORMAT_TAG_EXTENSIBLE, sample_.channels, sample_.rate, block, 32, SUBTYPE_IEEE_FLOAT};
    }

    LoopbackResult<void> initialize(std::int64_t) override {
        if (!pa_sample_spec_valid(&sample_)) return std::unexpected(std::string("Invalid sample format"));
        pulse::ThreadedConnection::Lock lock(*connection_);
        stream_ = pa_stream_new(connection_->context(), "Vantrel system audio", &sample_, nullptr);
        if (stream_ == nullptr) return std::unexpected(pulse::error_text(connection_->context()));
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* data) { static_cast<pulse::ThreadedConnection*>(data)->signal(); },
            connection_.get());
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = pulse::fragment_bytes(sample_, LOOPBACK_FRAGMENT);
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, sink_.monitor_source.c_str(), &attributes, flags) < 0) {
            return std::unexpected(pulse::error_text(connection_->context()));
        }
        while (true) {
            const auto state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) return {};
            if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(pulse::error_text(connection_->context()));
            pa_threaded_mainloop_wait(connection_->loop());
        }
    }

    LoopbackResult<void> open_capture_service() override { return {}; }

    LoopbackResult<void> start() override {
        const bool done = connection_->run([&] {
            return pa_stream_cork(
                stream_, 0,
                [](pa_stream*, int, void* data) { static_cast<pulse::ThreadedConnection*>(data)->signal(); },
                connection_.get());
        });
        if (!done) return std::unexpected(pulse::error_text(connection_->context()));
        return {};
    }

    LoopbackResult<std::uint32_t> next_packet_size() override {
        pulse::ThreadedConnection::Lock lock(*connection_);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
            return std::unexpected(pulse::error_text(connection_->context()));
        }
        if (!peeked_) {
            if (pa_stream_readable_size(stream_) == 0) return 0;
            if (pa_stream_peek(stream_, &data_, &length_) < 0) return std::unexpected(pulse::error_text(connection_->context()));
            if (length_ == 0) return 0;  // nothing after all, and nothing to drop
            peeked_ = true;
        }
        return static_cast<std::uint32_t>(length_ / pa_frame_size(&sample_));
    }

    LoopbackResult<LoopbackPacket> get_buffer() override {
        if (!peeked_) return LoopbackPacket{};
        const auto* bytes = static_cast<const std::uint8_t*>(data_);
        LoopbackPacket packet{bytes, static_cast<std::uint32_t>(length_ / pa_frame_size(&sample_)), 0};
        // Pulse does not flag silence; an all-zero fragment (or a hole) is what Core Audio flags.
        if (bytes == nullptr || std::all_of(bytes, bytes + length_, [](std::uint8_t b) { return b == 0; })) {
            packet.flags |= BUFFER_FLAG_SILENT;
        }
        return packet;
    }

    LoopbackResult<void> release_buffer(std::uint32_t) override {
        pulse::ThreadedConnection::Lock lock(*connection_);
        if (peeked_ && pa_stream_drop(stream_) < 0) {
            peeked_ = false;
            return std::unexpected(pulse::error_text(connection_->context()));
        }
        peeked_ = false;
        return {};
    }

    void stop() override {
        (void)connection_->run([&] {
            return pa_stream_cork(
                stream_, 1,
                [](pa_stream*, int, void* data) { static_cast<pulse::ThreadedConnection*>(data)->signal(); },
                connection_.get());
        });
    }

private:
    std::shared_ptr<pulse::ThreadedConnection> connection_;
    pulse::DeviceFormat sink_;
    pa_sample_spec sample_{};
    pa_stream* stream_ = nullptr;
    bool peeked_ = false;
    const void* data_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace

LoopbackResult<std::unique_ptr<LoopbackClient>> open_default_loopback() {
    auto connection = pulse::ThreadedConnection::connect("Vantrel", CONNECT_TIMEOUT);
    if (!connection) return std::unexpected(std::string("PulseAudio connection failed: no server answered"));
    auto sink_name = pulse::default_device_name(*connection, true);
    if (!sink_name) return std::unexpected(std::string("GetDefaultAudioEndpoint failed: no default sink"));
    auto sink = pulse::sink_format(*connection, *sink_name);
    if (!sink) return std::unexpected("GetDefaultAudioEndpoint failed: " + sink.error());
    return std::make_unique<PulseLoopback>(std::move(connection), std::move(*sink));
}

}  // namespace vantrel::platform
