#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <fstream>
#include <utility>

#include "commands/audio.h"
#include "commands/permission.h"
#include "commands/system_audio.h"
#include "fakes.h"
#include "platform/program_folder.h"
#include "support/temp_folder.h"
#include "support/test_app.h"

namespace vantrel {
namespace {

using commands::AudioCommands;
using test::drain;

// Records every session it opens and keeps each session's receiving end.
struct FakeSessions {
    std::mutex mutex;
    std::vector<std::string> opened;  // tags
    std::vector<audio::AudioReceiver> receivers;
    std::optional<AppError> failure;
    std::chrono::milliseconds delay{0};

    commands::SessionOpener opener() {
        return [this](const shell::AppHandle&, const std::string& key, std::string_view tag,
                      audio::SessionEndHandler) -> Result<audio::AudioSender> {
            std::this_thread::sleep_for(delay);
            std::lock_guard lock(mutex);
            EXPECT_EQ(key, "the-key");
            if (failure) return fail(*failure);
            opened.emplace_back(tag);
            auto [sender, receiver] = audio::make_audio_channel();
            receivers.push_back(std::move(receiver));
            return sender;
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return opened.size();
    }
};

class AudioCommandsTest : public ::testing::Test {
protected:
    AudioCommandsTest() {
        audio.open_session = sessions.opener();
        audio.input_host = host;
        audio.loopback = {test::fake_opener(loopback), &audio::spawn_os_thread};
        audio.project_folder = folder / "project";
        std::filesystem::create_directories(audio.project_folder / "binaries");
        std::ofstream(audio.project_folder / "binaries" / "libVantrel.dylib").flush();
    }
    ~AudioCommandsTest() override {
        (void)commands::stop_mic_capture(state);
        (void)commands::stop_system_audio(state);
    }

    vantrel::testing::TempFolder temp{"vantrel-audio-commands"};
    const std::filesystem::path& folder = temp.path();
    FakeSessions sessions;
    std::shared_ptr<test::FakeInputHost> host = std::make_shared<test::FakeInputHost>();
    std::shared_ptr<test::FakeLoopbackRecord> loopback = std::make_shared<test::FakeLoopbackRecord>();
    AudioCommands audio;
    AppState state;
    shell::AppHandle app;
};

TEST_F(AudioCommandsTest, StartsNeedAKeyAndOpenNothingWithoutOne) {
    auto mic = commands::start_mic_capture(audio, app, state);
    ASSERT_FALSE(mic);
    EXPECT_EQ(mic.error().display(), "Audio error: No Deepgram API key set");
    auto system = commands::start_system_audio(audio, app, state);
    ASSERT_FALSE(system);
    EXPECT_EQ(system.error().display(), "Audio error: No Deepgram API key set");
    EXPECT_EQ(sessions.count(), 0u);
    EXPECT_EQ(host->record->devices_opened, 0);
}

TEST_F(AudioCommandsTest, MicStartAndStop) {
    (void)commands::set_deepgram_key(state, "the-key");
    ASSERT_TRUE(commands::start_mic_capture(audio, app, state));
    EXPECT_TRUE(state.mic_running.get());
    EXPECT_TRUE(host->record->playing);
    host->deliver(std::vector<float>(960, 0.1F));

    // Running: a second start answers at once, even with the key gone.
    state.deepgram_api_key.set(std::nullopt);
    EXPECT_TRUE(commands::start_mic_capture(audio, app, state));
    EXPECT_EQ(sessions.count(), 1u);

    EXPECT_TRUE(commands::stop_mic_capture(state));
    EXPECT_FALSE(state.mic_running.get());
    EXPECT_EQ(host->record->streams_alive, 0);
    auto got = drain(sessions.receivers.at(0));
    EXPECT_EQ(got.chunks.size(), 1u);
    EXPECT_TRUE(got.closed_marker);
    EXPECT_TRUE(sessions.receivers.at(0).closed());  // both senders are gone
    EXPECT_TRUE(commands::stop_mic_capture(state));   // idempotent

    state.deepgram_api_key.set("the-key");
    ASSERT_TRUE(commands::start_mic_capture(audio, app, state));
    EXPECT_EQ(sessions.count(), 2u);
}

TEST_F(AudioCommandsTest, MicFailuresReachThePageWithOnePrefix) {
    (void)commands::set_deepgram_key(state, "the-key");
    host->script_.has_device = false;
    auto missing = commands::start_mic_capture(audio, app, state);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Audio error: No microphone found");
    EXPECT_FALSE(state.mic_running.get());
    EXPECT_FALSE(state.mic_thread.take().has_value());
    EXPECT_TRUE(sessions.receivers.at(0).closed());  // the session's channel closes with the failure

    sessions.failure = AppError::audio("Deepgram WS connect failed: refused");
    auto refused = commands::start_mic_capture(audio, app, state);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Deepgram WS connect failed: refused");

    sessions.failure.reset();
    audio.spawn = [](const char*, std::move_only_function<void()>) -> std::expected<std::thread, std::string> {
        return std::unexpected(std::string("Resource temporarily unavailable"));
    };
    auto unspawned = commands::start_mic_capture(audio, app, state);
    ASSERT_FALSE(unspawned);
    EXPECT_EQ(unspawned.error().message(), "Failed to spawn mic thread: Resource temporarily unavailable");
    EXPECT_TRUE(sessions.receivers.back().closed());
}

TEST_F(AudioCommandsTest, AMicThatDoesNotReportInTimeFailsAndLetsGoLater) {
    (void)commands::set_deepgram_key(state, "the-key");
    std::promise<void> release;
    auto released = release.get_future().share();
    host->script_.on_open = [released] { released.wait(); };
    audio.mic_start_timeout = std::chrono::milliseconds(50);
    auto late = commands::start_mic_capture(audio, app, state);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "Mic stream startup timed out");
    EXPECT_FALSE(state.mic_running.get());

    release.set_value();  // the late success finds no stop sender and releases its stream at once
    EXPECT_TRUE(test::eventually([&] { return host->record->devices_opened == 1 && host->record->streams_alive == 0; }));
    EXPECT_TRUE(test::eventually([&] { return sessions.receivers.at(0).closed(); }));
}

TEST_F(AudioCommandsTest, AMicThreadThatEndsWithoutReportingFailsTheStart) {
    (void)commands::set_deepgram_key(state, "the-key");
    host->script_.on_open = [] { throw std::runtime_error("library fault"); };
    auto ended = commands::start_mic_capture(audio, app, state);  // at once, not after the timeout
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message(), "Mic stream startup timed out");
    EXPECT_TRUE(test::eventually([&] { return sessions.receivers.at(0).closed(); }));
}

TEST_F(AudioCommandsTest, ConcurrentStartsOfOneSourceOpenOneSession) {
    (void)commands::set_deepgram_key(state, "the-key");
    sessions.delay = std::chrono::milliseconds(50);
    for (auto start : {&commands::start_mic_capture, &commands::start_system_audio}) {
        std::barrier together(4);
        std::vector<std::thread> callers;
        std::atomic<int> succeeded{0};
        for (int i = 0; i < 4; ++i) {
            callers.emplace_back([&] {
                together.arrive_and_wait();
                if (start(audio, app, state)) ++succeeded;
            });
        }
        for (auto& caller : callers) caller.join();
        EXPECT_EQ(succeeded, 4);
    }
    EXPECT_EQ(sessions.opened, (std::vector<std::string>{"mic", "system"}));
}

TEST_F(AudioCommandsTest, SystemAudioStartAndStop) {
    (void)commands::set_deepgram_key(state, "the-key");
    ASSERT_TRUE(commands::start_system_audio(audio, app, state));
    EXPECT_TRUE(state.system_running.get());
    ASSERT_TRUE(test::eventually([&] { return loopback->rounds > 0; }));
    // Running: a second start answers at once, with neither the key nor the companion library there.
    const auto project = std::exchange(audio.project_folder, folder / "nowhere");
    state.deepgram_api_key.set(std::nullopt);
    EXPECT_TRUE(commands::start_system_audio(audio, app, state));
    EXPECT_EQ(sessions.count(), 1u);
    audio.project_folder = project;
    state.deepgram_api_key.set("the-key");
    EXPECT_TRUE(commands::stop_system_audio(state));
    EXPECT_FALSE(state.system_running.get());
    EXPECT_TRUE(loopback->destroyed);
    EXPECT_TRUE(drain(sessions.receivers.at(0)).closed_marker);
    EXPECT_TRUE(commands::stop_system_audio(state));

    // A loopback run still registered (here: by someone else) refuses the start and closes its session.
    ASSERT_TRUE(audio::start_loopback_capture(audio::make_audio_channel().first, audio.loopback));
    auto refused = commands::start_system_audio(audio, app, state);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "WASAPI loopback capture is already running");
    EXPECT_FALSE(state.system_running.get());
    EXPECT_TRUE(sessions.receivers.back().closed());
    audio::stop_loopback_capture();
}

// A capture that fails while its session runs (the device went away) ends that session as one
// that ends by itself does: the source is off, the page hears why, the capture is let go, and the
// next start runs again.
TEST_F(AudioCommandsTest, ACaptureThatFailsEndsItsSessionAndThePageHearsWhy) {
    test::ReportedEnds ended;
    audio.report_end = ended.reporter();
    const auto reports = [&] { return ended.get(); };
    (void)commands::set_deepgram_key(state, "the-key");

    ASSERT_TRUE(commands::start_mic_capture(audio, app, state));
    host->fail("device unplugged");
    ASSERT_TRUE(test::eventually([&] { return !state.mic_running.get() && host->record->streams_alive == 0; }));
    EXPECT_EQ(reports(), (std::vector<test::ReportedEnds::Report>{{"mic", "device unplugged"}}));
    EXPECT_TRUE(test::eventually([&] { return sessions.receivers.at(0).closed(); }));

    ASSERT_TRUE(commands::start_system_audio(audio, app, state));
    ASSERT_TRUE(test::eventually([&] { return loopback->rounds > 0; }));
    loopback->device_lost = true;
    ASSERT_TRUE(test::eventually([&] { return !state.system_running.get() && loopback->destroyed; }));
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[1], (test::ReportedEnds::Report{"system", "GetNextPacketSize failed: device invalidated (0x88890004)"}));
    EXPECT_TRUE(test::eventually([&] { return sessions.receivers.at(1).closed(); }));

    // Nothing of the failed runs stands in the way of the next ones.
    loopback->device_lost = false;
    ASSERT_TRUE(commands::start_system_audio(audio, app, state));
    ASSERT_TRUE(commands::start_mic_capture(audio, app, state));
    EXPECT_EQ(sessions.count(), 4u);
    EXPECT_TRUE(commands::stop_mic_capture(state));
    EXPECT_TRUE(commands::stop_system_audio(state));
    EXPECT_EQ(reports().size(), 2u) << "a stop is not an end to report";
}

TEST_F(AudioCommandsTest, CompanionLibraryIsLookedUpFirstInResourcesThenInTheProject) {
    const auto resources = folder / "resources";
    audio.resource_folder = [resources] { return std::optional(resources); };
    EXPECT_EQ(*commands::resolve_companion_library(audio), audio.project_folder / "binaries" / "libVantrel.dylib");

    std::filesystem::create_directories(resources / "binaries" / "libVantrel.dylib");  // any kind of entry counts
    EXPECT_EQ(*commands::resolve_companion_library(audio), resources / "binaries" / "libVantrel.dylib");

    audio.resource_folder = [] { return std::optional<std::filesystem::path>(); };
    audio.project_folder = folder / "nowhere";
    auto missing = commands::start_system_audio(audio, app, state);  // checked before the key
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Audio error: libVantrel.dylib not found");
    EXPECT_EQ(sessions.count(), 0u);
}

TEST(ProgramResources, TheBuildsProjectFolderCarriesTheCompanionMarker) {
    EXPECT_TRUE(commands::resolve_companion_library(commands::program_audio_commands()));
    EXPECT_TRUE(platform::program_resource_folder().has_value());
}

TEST(Permission, ProbeAnswers) {
    using commands::PermissionProbe;
    const auto with_host = [](test::FakeInputScript script) {
        return PermissionProbe{[script] { return std::make_shared<test::FakeInputHost>(script); }, &audio::spawn_os_thread};
    };
    EXPECT_EQ(*commands::request_audio_permission(with_host({})), "granted");
    EXPECT_EQ(*commands::request_audio_permission(with_host(test::script_with([](auto& s) { s.has_device = false; }))), "denied");
    EXPECT_EQ(*commands::request_audio_permission(with_host(test::script_with([](auto& s) { s.config_error = "no"; }))), "denied");

    PermissionProbe throwing{[]() -> std::shared_ptr<platform::AudioInputHost> { throw std::runtime_error("boom"); },
                             &audio::spawn_os_thread};
    EXPECT_EQ(commands::request_audio_permission(throwing).error().display(), "Audio error: Permission check failed");
    PermissionProbe unspawnable{with_host({}).host,
                                [](const char*, std::move_only_function<void()>) -> std::expected<std::thread, std::string> {
                                    return std::unexpected(std::string("no threads"));
                                }};
    EXPECT_EQ(commands::request_audio_permission(unspawnable).error().message(), "Permission check failed");
}

TEST(Bridge, ListeningAndPermissionCommandsAreRegistered) {
    testing::TestApp app;
    EXPECT_EQ(app.call("check_screen_permission").value, nlohmann::json("granted"));
    EXPECT_EQ(app.call("open_permission_settings").value, nlohmann::json(nullptr));
    EXPECT_EQ(app.call("stop_mic_capture").value, nlohmann::json(nullptr));
    EXPECT_EQ(app.call("stop_system_audio").value, nlohmann::json(nullptr));
    auto no_key = app.call("start_mic_capture");
    EXPECT_FALSE(no_key.ok);
    EXPECT_EQ(no_key.value, nlohmann::json("Audio error: No Deepgram API key set"));
    auto misspelt = app.call("set_deepgram_key", nlohmann::json{{"api_key", "k"}});
    EXPECT_FALSE(misspelt.ok);
    EXPECT_EQ(misspelt.value, nlohmann::json("invalid args `apiKey` for command `set_deepgram_key`: command "
                                             "set_deepgram_key missing required key apiKey"));
    EXPECT_TRUE(app.call("set_deepgram_key", nlohmann::json{{"apiKey", ""}}).ok);
    EXPECT_EQ(app.handle().state<AppState>()->deepgram_api_key.get(), std::optional<std::string>(""));
}

}  // namespace
}  // namespace vantrel
