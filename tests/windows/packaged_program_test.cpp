// The zip that scripts/package-windows makes, as a user's machine holds it: the lane unpacks it
// into a folder of the Wine prefix's C: drive, away from the build tree, and names that folder in
// VANTREL_WINDOWS_PACKAGE. This test copies itself there and runs the copy, which starts system
// audio the way the program does, without the build's project folder (a user's machine has none;
// under Wine it would be reachable through Z:). Wine cannot loop back, so what the copy can show
// is the command's answer: it finds its companion file and fails only at the capture.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "commands/audio.h"
#include "commands/system_audio.h"
#include "platform/program_folder.h"

namespace vantrel::platform::windows {
namespace {

using testing::child_value;

std::wstring package_folder() {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"VANTREL_WINDOWS_PACKAGE", value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

TEST(PackagedProgram, SystemAudioStartsFromTheUnpackedPackage) {
    const std::wstring folder = package_folder();
    ASSERT_FALSE(folder.empty()) << "the lane names no unpacked package (VANTREL_WINDOWS_PACKAGE)";
    ASSERT_EQ(folder.rfind(L"C:\\", 0), 0u) << "the package must lie on the prefix's C: drive";
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / L"vantrel.exe"));

    wchar_t own[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
    const std::wstring copy = folder + L"\\packaged_program_test.exe";
    ASSERT_TRUE(CopyFileW(own, copy.c_str(), FALSE)) << GetLastError();
    {
        testing::ChildProcess copied(L"AsChild.StartsSystemAudioFromItsOwnFolder", L"", folder, folder, copy);
        EXPECT_EQ(copied.wait(), 0u) << "the copy in the package failed";
    }
    DeleteFileW(copy.c_str());
}

TEST(AsChild, StartsSystemAudioFromItsOwnFolder) {
    const std::filesystem::path folder = child_value();
    ASSERT_FALSE(folder.empty());
    const auto resources = program_resource_folder();
    ASSERT_TRUE(resources);
    EXPECT_TRUE(std::filesystem::equivalent(*resources, folder)) << resources->string();

    commands::AudioCommands audio;
    audio.resource_folder = &program_resource_folder;
    audio.open_session = [](const shell::AppHandle&, const std::string&, std::string_view,
                            audio::SessionEndHandler) -> Result<audio::AudioSender> { return audio::make_audio_channel().first; };
    const auto companion = commands::resolve_companion_library(audio);
    ASSERT_TRUE(companion) << companion.error().display();
    EXPECT_TRUE(std::filesystem::equivalent(*companion, folder / "binaries" / "libVantrel.dylib"));

    AppState state;
    ASSERT_TRUE(commands::set_deepgram_key(state, "key"));
    const shell::AppHandle app;
    const auto started = commands::start_system_audio(audio, app, state);
    if (started) {
        EXPECT_TRUE(commands::stop_system_audio(state));
        return;
    }
    // Wine's endpoint has no loopback: the capture's own step fails, with the system's code.
    EXPECT_NE(started.error().message(), "libVantrel.dylib not found");
    EXPECT_TRUE(started.error().message().find(" failed: ") != std::string::npos) << started.error().message();
}

}  // namespace
}  // namespace vantrel::platform::windows
