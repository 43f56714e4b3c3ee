// The real PulseAudio backends with no server to reach.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/audio.h"
#include "commands/permission.h"

namespace vantrel {
namespace {

TEST(NoSoundServer, MicrophoneIsNotFoundAndPermissionIsDenied) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vantrel-no-pulse", 1);
    commands::AudioCommands audio;
    audio.open_session = [](const shell::AppHandle&, const std::string&, std::string_view) -> Result<audio::AudioSender> {
        return audio::make_audio_channel().first;
    };
    audio.input_host = platform::default_audio_input_host(std::chrono::milliseconds(1000));
    AppState state;
    (void)commands::set_deepgram_key(state, "k");
    auto started = commands::start_mic_capture(audio, {}, state);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().display(), "Audio error: No microphone found");
    EXPECT_EQ(*commands::request_audio_permission(commands::program_permission_probe()), "denied");
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace vantrel
