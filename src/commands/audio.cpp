#include "commands/audio.h"

#include <future>
#include <utility>

#include "audio/deepgram/deepgram.h"
#include "audio/mic.h"
#include "commands/system_audio.h"
#include "platform/program_folder.h"

namespace vantrel::commands {
namespace {

// Finding the sound server is local; a server that does not answer within this is not there.
constexpr std::chrono::milliseconds MIC_HOST_CONNECT_TIMEOUT{5000};

audio::EventEmitter app_events(const shell::AppHandle& app) {
    return [app](const std::string& event, const nlohmann::json& payload) { app.emit(event, payload); };
}

Result<audio::AudioSender> open_service_session(const shell::AppHandle& app, const std::string& key, std::string_view tag,
                                                audio::SessionEndHandler on_end) {
    return open_speech_session(app, key, tag, audio::DeepgramEndpoint::service(), std::move(on_end));
}

void report_to_page(const shell::AppHandle& app, std::string_view tag, const std::string& reason) {
    audio::report_session_end(app_events(app), std::string(tag), reason);
}

void release_without_waiting(std::thread& thread) {
    if (thread.joinable()) thread.detach();
}

}  // namespace

Result<audio::AudioSender> open_speech_session(const shell::AppHandle& app, const std::string& key, std::string_view tag,
                                               const audio::DeepgramEndpoint& endpoint, audio::SessionEndHandler on_end) {
    return audio::connect_deepgram(app_events(app), key, std::string(tag), endpoint, std::move(on_end));
}

audio::CaptureFailureHandler end_on_capture_failure(const AudioCommands& audio, const shell::AppHandle& app, std::string tag,
                                                    std::function<bool()> end) {
    return [report = audio.report_end, app, tag = std::move(tag), end = std::move(end)](const std::string& reason) {
        if (end() && report) report(app, tag, reason);
    };
}

AudioCommands& program_audio_commands() {
    static AudioCommands* commands = [] {
        auto* made = new AudioCommands;  // lives as long as the process: capture threads may outlast any owner
        made->open_session = &open_service_session;
        made->report_end = &report_to_page;
        made->input_host = platform::default_audio_input_host(MIC_HOST_CONNECT_TIMEOUT);
        made->resource_folder = &platform::program_resource_folder;
        made->project_folder = VANTREL_PROJECT_RESOURCES;
        return made;
    }();
    return *commands;
}

Result<void> set_deepgram_key(AppState& state, std::string api_key) {
    state.deepgram_api_key.set(std::move(api_key));
    return {};
}

Result<void> start_mic_capture(AudioCommands& audio, const shell::AppHandle& app, AppState& state) {
    if (state.mic_running.get()) return {};
    std::lock_guard gate(audio.mic_start_gate);
    if (state.mic_running.get()) return {};  // the start this one waited for succeeded

    const auto key = state.deepgram_api_key.get();
    if (!key) return fail(AppError::audio("No Deepgram API key set"));
    // Marked running before it opens, so that an end that comes at any moment from then on is seen.
    const auto id = audio.next_session++;
    state.mic_session.set(id);
    const auto failed = [&](AppError error) {
        (void)state.mic_session.replace_if(id, 0);
        return fail(std::move(error));
    };
    const auto end = [&state, id] { return end_mic_session(state, id); };
    auto session = audio.open_session(app, *key, "mic", end);
    if (!session) return failed(session.error());
    audio::AudioSender kept = std::move(*session);
    audio::AudioSender for_thread = kept;

    audio::MicReadySender ready;
    auto ready_rx = ready.get_future();
    auto [stop_tx, stop_rx] = audio::make_stop_channel();
    auto on_failure = end_on_capture_failure(audio, app, "mic", end);
    auto thread = audio.spawn("mic-capture", [host = audio.input_host, ready = std::move(ready), stop_rx,
                                              sender = std::move(for_thread), on_failure = std::move(on_failure)]() mutable {
        audio::run_mic_stream(*host, std::move(ready), stop_rx, std::move(sender), std::move(on_failure));
    });
    if (!thread) return failed(AppError::audio("Failed to spawn mic thread: " + thread.error()));

    const auto timed_out = [&] {
        release_without_waiting(*thread);
        return failed(AppError::audio("Mic stream startup timed out"));
    };
    if (ready_rx.wait_for(audio.mic_start_timeout) != std::future_status::ready) return timed_out();
    audio::MicStartResult started;
    try {
        started = ready_rx.get();
    } catch (const std::future_error&) {
        return timed_out();  // the thread ended without reporting
    }
    if (!started) {
        release_without_waiting(*thread);
        return failed(AppError::audio(started.error()));
    }

    (void)state.mic_stop_tx.replace(std::move(stop_tx));
    if (auto earlier = state.mic_thread.replace(std::move(*thread)); earlier) release_without_waiting(*earlier);
    state.mic_running.set(true);
    (void)state.mic_audio_tx.replace(std::move(kept));
    // The session may have ended while this start went on; its end has then switched off what it could.
    if (state.mic_session.get() != id) {
        (void)stop_mic_capture(state);
        return fail(AppError::audio("the speech session ended as it started"));
    }
    return {};
}

Result<void> stop_mic_capture(AppState& state) {
    // From here on the session's end is this stop's, not one to tell the page of.
    state.mic_session.set(0);
    if (auto sender = state.mic_audio_tx.take()) (void)sender->try_send(audio::Close{});
    if (auto stop = state.mic_stop_tx.take()) stop->send();
    if (auto thread = state.mic_thread.take(); thread && thread->joinable()) thread->join();
    state.mic_running.set(false);
    return {};
}

bool end_mic_session(AppState& state, std::uint64_t session) {
    if (!state.mic_session.replace_if(session, 0)) return false;
    (void)state.mic_audio_tx.take();
    if (auto stop = state.mic_stop_tx.take()) stop->send();
    if (auto thread = state.mic_thread.take()) release_without_waiting(*thread);
    state.mic_running.set(false);
    return true;
}

}  // namespace vantrel::commands
