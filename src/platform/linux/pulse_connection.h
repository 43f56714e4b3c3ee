#pragma once
// A client connection to the PulseAudio server on a threaded main loop: the loop's thread is the
// "library's capture thread" of the streams made on it. Never autospawns a server.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel::platform::pulse {

std::string error_text(pa_context* context);

class ThreadedConnection {
public:
    // None when no server answers within the timeout.
    static std::shared_ptr<ThreadedConnection> connect(const char* client_name, std::chrono::milliseconds timeout);
    ~ThreadedConnection();
    ThreadedConnection(const ThreadedConnection&) = delete;
    ThreadedConnection& operator=(const ThreadedConnection&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // Runs an operation started by `begin` (with the loop locked) to its end; false when the
    // connection failed meanwhile. Callbacks must call signal().
    bool run(const std::function<pa_operation*()>& begin);
    void signal() const { pa_threaded_mainloop_signal(loop_, 0); }

    class Lock {
    public:
        explicit Lock(const ThreadedConnection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

private:
    ThreadedConnection() = default;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
};

struct DeviceFormat {
    std::string name;
    pa_sample_spec sample{};
    std::string monitor_source;  // sinks only
};

// The server's default source or sink by name; empty when the server names none.
std::optional<std::string> default_device_name(ThreadedConnection& connection, bool sink);
// The device's sample format; the server's description of the fault when it cannot say.
std::expected<DeviceFormat, std::string> source_format(ThreadedConnection& connection, const std::string& name);
std::expected<DeviceFormat, std::string> sink_format(ThreadedConnection& connection, const std::string& name);

// About `duration` of audio in bytes: the record fragment size. Pulse's default fragment holds
// seconds of audio, which would hold transcripts back by as much.
std::uint32_t fragment_bytes(const pa_sample_spec& sample, std::chrono::milliseconds duration);

}  // namespace vantrel::platform::pulse
