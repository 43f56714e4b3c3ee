#pragma once
// The listening commands: the speech-service key, and the start and stop of the microphone source.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "audio/capture_thread.h"
#include "audio/channel.h"
#include "audio/deepgram/deepgram.h"
#include "audio/system.h"
#include "platform/audio_input.h"
#include "shell/app_handle.h"
#include "state.h"

namespace vantrel::commands {

inline constexpr std::chrono::milliseconds MIC_START_TIMEOUT{30000};

// Opens one speech session tagged "mic" or "system" and answers the sender of its audio channel;
// the session asks `on_end` when its stream ends.
using SessionOpener = std::function<Result<audio::AudioSender>(const shell::AppHandle& app, const std::string& key,
                                                               std::string_view tag, audio::SessionEndHandler on_end)>;
// Tells the page that the session tagged "mic" or "system" ended without a stop, and why.
using SessionEndReporter = std::function<void(const shell::AppHandle& app, std::string_view tag, const std::string& reason)>;

// What the audio commands work with. The program has one (program_audio_commands); tests build
// their own around fakes.
struct AudioCommands {
    SessionOpener open_session;
    // For a session whose capture failed; none: the source is switched off without a word.
    SessionEndReporter report_end;
    std::shared_ptr<platform::AudioInputHost> input_host;
    audio::LoopbackSeams loopback;
    audio::ThreadSpawner spawn = &audio::spawn_os_thread;
    std::chrono::milliseconds mic_start_timeout = MIC_START_TIMEOUT;
    // The running program's resource folder, when it has one.
    std::function<std::optional<std::filesystem::path>()> resource_folder;
    // The project's resource folder, fixed at build time.
    std::filesystem::path project_folder;

    // A start holds its source's gate from its second running check to its outcome, so a second
    // start of the same source waits for the first instead of opening a second session.
    std::mutex mic_start_gate;
    std::mutex system_start_gate;
    // Numbers the sessions, so that the end of one is never taken for the end of another.
    std::atomic<std::uint64_t> next_session{1};
};

AudioCommands& program_audio_commands();

// A real speech session to `endpoint`: its transcript events reach the page through the
// application's emitter. The program's sessions go to the speech service's endpoint.
Result<audio::AudioSender> open_speech_session(const shell::AppHandle& app, const std::string& key, std::string_view tag,
                                               const audio::DeepgramEndpoint& endpoint, audio::SessionEndHandler on_end);

Result<void> set_deepgram_key(AppState& state, std::string api_key);
Result<void> start_mic_capture(AudioCommands& audio, const shell::AppHandle& app, AppState& state);
Result<void> stop_mic_capture(AppState& state);

// A source's session has ended without a stop: when it is still the source's running one, the
// source is switched off without waiting for its capture to wind down, and true is answered.
bool end_mic_session(AppState& state, std::uint64_t session);

// What a source's capture does when it fails while its session runs: `end` switches the source
// off, and when it did, the page hears why, as of a session that ended by itself.
audio::CaptureFailureHandler end_on_capture_failure(const AudioCommands& audio, const shell::AppHandle& app, std::string tag,
                                                    std::function<bool()> end);

}  // namespace vantrel::commands
