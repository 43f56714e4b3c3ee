#include "commands/system_audio.h"

#include <system_error>
#include <utility>

namespace vantrel::commands {
namespace {

// "Exists" is only that the file system can report on the entry; it is never opened.
bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    (void)std::filesystem::symlink_status(path, error);
    return !error;
}

}  // namespace

Result<std::filesystem::path> resolve_companion_library(const AudioCommands& audio) {
    if (audio.resource_folder) {
        if (auto folder = audio.resource_folder()) {
            auto path = *folder / "binaries" / COMPANION_LIBRARY;
            if (entry_exists(path)) return path;
        }
    }
    if (!audio.project_folder.empty()) {
        auto path = audio.project_folder / "binaries" / COMPANION_LIBRARY;
        if (entry_exists(path)) return path;
    }
    return fail(AppError::audio("libVantrel.dylib not found"));
}

Result<void> start_system_audio(AudioCommands& audio, const shell::AppHandle& app, AppState& state) {
    if (state.system_running.get()) return {};
    std::lock_guard gate(audio.system_start_gate);
    if (state.system_running.get()) return {};  // the start this one waited for succeeded

    if (auto companion = resolve_companion_library(audio); !companion) return fail(companion.error());
    const auto key = state.deepgram_api_key.get();
    if (!key) return fail(AppError::audio("No Deepgram API key set"));
    // Marked running before it opens, so that an end that comes at any moment from then on is seen.
    const auto id = audio.next_session++;
    state.system_session.set(id);
    const auto failed = [&](AppError error) {
        (void)state.system_session.replace_if(id, 0);
        return fail(std::move(error));
    };
    const auto end = [&state, id] { return end_system_session(state, id); };
    auto session = audio.open_session(app, *key, "system", end);
    if (!session) return failed(session.error());
    audio::AudioSender kept = std::move(*session);
    auto on_failure = end_on_capture_failure(audio, app, "system", end);
    if (auto started = audio::start_loopback_capture(kept, audio.loopback, std::move(on_failure)); !started) {
        return failed(started.error());
    }
    state.system_running.set(true);
    (void)state.system_audio_tx.replace(std::move(kept));
    // The session may have ended while this start went on; its end has then switched off what it could.
    if (state.system_session.get() != id) {
        (void)stop_system_audio(state);
        return fail(AppError::audio("the speech session ended as it started"));
    }
    return {};
}

bool end_system_session(AppState& state, std::uint64_t session) {
    if (!state.system_session.replace_if(session, 0)) return false;
    (void)state.system_audio_tx.take();
    audio::release_loopback_capture();
    state.system_running.set(false);
    return true;
}

Result<void> stop_system_audio(AppState& state) {
    // From here on the session's end is this stop's, not one to tell the page of.
    state.system_session.set(0);
    if (auto sender = state.system_audio_tx.take()) (void)sender->try_send(audio::Close{});
    audio::stop_loopback_capture();
    state.system_running.set(false);
    return {};
}

}  // namespace vantrel::commands
