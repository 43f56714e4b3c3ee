#include "platform/linux/pulse_connection.h"

#include <thread>

namespace vantrel::platform::pulse {

std::string error_text(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

std::shared_ptr<ThreadedConnection> ThreadedConnection::connect(const char* client_name,
                                                                std::chrono::milliseconds timeout) {
    std::shared_ptr<ThreadedConnection> connection(new ThreadedConnection);
    connection->loop_ = pa_threaded_mainloop_new();
    if (connection->loop_ == nullptr) return nullptr;
    connection->context_ = pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), client_name);
    if (connection->context_ == nullptr) return nullptr;
    pa_context_set_state_callback(
        connection->context_, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        connection->loop_);
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    if (pa_threaded_mainloop_start(connection->loop_) < 0) return nullptr;
    connection->started_ = true;

    // Polled rather than waited on: the loop has no timed wait, and a connect is rare.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        pa_context_state_t state;
        {
            Lock lock(*connection);
            state = pa_context_get_state(connection->context_);
        }
        if (state == PA_CONTEXT_READY) return connection;
        if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

ThreadedConnection::~ThreadedConnection() {
    if (started_) pa_threaded_mainloop_stop(loop_);  // waits for the loop's thread
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

bool ThreadedConnection::run(const std::function<pa_operation*()>& begin) {
    Lock lock(*this);
    pa_operation* operation = begin();
    if (operation == nullptr) return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) break;
        pa_threaded_mainloop_wait(loop_);
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

namespace {

struct Lookup {
    ThreadedConnection* connection;
    std::optional<DeviceFormat> found;
};

}  // namespace

std::optional<std::string> default_device_name(ThreadedConnection& connection, bool sink) {
    struct Names {
        ThreadedConnection* connection;
        bool sink;
        std::optional<std::string> name;
    } names{&connection, sink, std::nullopt};
    const bool done = connection.run([&] {
        return pa_context_get_server_info(
            connection.context(),
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* names = static_cast<Names*>(data);
                const char* name = info == nullptr ? nullptr : names->sink ? info->default_sink_name : info->default_source_name;
                if (name != nullptr && *name != '\0') names->name = name;
                names->connection->signal();
            },
            &names);
    });
    if (!done) return std::nullopt;
    return names.name;
}

std::expected<DeviceFormat, std::string> source_format(ThreadedConnection& connection, const std::string& name) {
    Lookup lookup{&connection, std::nullopt};
    const bool done = connection.run([&] {
        return pa_context_get_source_info_by_name(
            connection.context(), name.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* lookup = static_cast<Lookup*>(data);
                if (eol == 0 && info != nullptr) lookup->found = DeviceFormat{info->name, info->sample_spec, {}};
                lookup->connection->signal();
            },
            &lookup);
    });
    if (!done || !lookup.found) return std::unexpected(error_text(connection.context()));
    return *lookup.found;
}

std::expected<DeviceFormat, std::string> sink_format(ThreadedConnection& connection, const std::string& name) {
    Lookup lookup{&connection, std::nullopt};
    const bool done = connection.run([&] {
        return pa_context_get_sink_info_by_name(
            connection.context(), name.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* lookup = static_cast<Lookup*>(data);
                if (eol == 0 && info != nullptr) {
                    lookup->found = DeviceFormat{info->name, info->sample_spec,
                                               info->monitor_source_name ? info->monitor_source_name : ""};
                }
                lookup->connection->signal();
            },
            &lookup);
    });
    if (!done || !lookup.found) return std::unexpected(error_text(connection.context()));
    return *lookup.found;
}

std::uint32_t fragment_bytes(const pa_sample_spec& sample, std::chrono::milliseconds duration) {
    return static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(duration.count()) * 1000, &sample));
}

}  // namespace vantrel::platform::pulse
