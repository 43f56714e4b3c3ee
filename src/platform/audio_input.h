#pragma once
// What microphone capture needs of an audio-input library: the default input device, its default
// configuration, and a started 32-bit float input stream whose callbacks run on the library's own
// capture thread. Failures carry the library's description of the fault.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vantrel::platform {

template <class T>
using AudioResult = std::expected<T, std::string>;

struct InputConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
};

// Called with whole interleaved frames, one call after another, never overlapping.
using InputDataCallback = std::function<void(std::span<const float> interleaved)>;
// Called when the stream has failed and delivers nothing more (the device went away, the stream
// broke); possibly more than once. It must not wait for the stream's release.
using InputErrorCallback = std::function<void(const std::string& description)>;

// Destroying the stream releases it: capture stops, the library's capture thread is waited for
// (unless the destructor runs on it), and the callbacks with everything they own are released.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual AudioResult<void> play() = 0;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    virtual AudioResult<InputConfig> default_input_config() = 0;
    // A stream that is not yet running. On failure the callbacks are released at once.
    virtual AudioResult<std::unique_ptr<InputStream>> build_input_stream_f32(const InputConfig& config,
                                                                          InputDataCallback on_data,
                                                                          InputErrorCallback on_error) = 0;
};

class AudioInputHost {
public:
    virtual ~AudioInputHost() = default;
    // None when the system has no default capture device (or no sound server to ask).
    virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

// The platform's host. The timeout bounds how long finding the sound system may take.
std::shared_ptr<AudioInputHost> default_audio_input_host(std::chrono::milliseconds connect_timeout);

}  // namespace vantrel::platform
