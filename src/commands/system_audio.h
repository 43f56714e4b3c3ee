#pragma once
// The start and stop of the system-audio source.
#include <filesystem>

#include "commands/audio.h"

namespace vantrel::commands {

inline constexpr const char* COMPANION_LIBRARY = "libVantrel.dylib";

Result<std::filesystem::path> resolve_companion_library(const AudioCommands& audio);
Result<void> start_system_audio(AudioCommands& audio, const shell::AppHandle& app, AppState& state);
Result<void> stop_system_audio(AppState& state);
bool end_system_session(AppState& state, std::uint64_t session);

}  // namespace vantrel::commands
