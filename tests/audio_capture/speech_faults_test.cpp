// The speech service failing, as the page meets it: through the start and stop commands, with the
// real speech session against the in-process stand-in and fakes of the capture platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "commands/audio.h"
#include "commands/system_audio.h"
#include "fakes.h"
#include "session_fixture.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using commands::AudioCommands;
using test::SpeechServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string result(std::string_view transcript) {
    return R"({"channel":{"alternatives":[{"transcript":")" + std::string(transcript) +
           R"(","confidence":0.9}]},"is_final":true})";
}

class SpeechFaults : public test::SessionTest {
protected:
    SpeechFaults() {
        audio.input_host = host;
        audio.loopback = {test::fake_opener(loopback), &audio::spawn_os_thread};
        audio.project_folder = folder / "project";
        std::filesystem::create_directories(audio.project_folder / "binaries");
        std::ofstream(audio.project_folder / "binaries" / "libVantrel.dylib").flush();
        (void)commands::set_deepgram_key(state, std::string(test::TEST_KEY));
    }
    ~SpeechFaults() override {
        (void)commands::stop_mic_capture(state);
        (void)commands::stop_system_audio(state);
    }

    void connect_to(const audio::DeepgramEndpoint& endpoint) {
        audio.open_session = [this, endpoint](const shell::AppHandle&, const std::string& key, std::string_view tag,
                                              audio::SessionEndHandler on_end) {
            return audio::connect_deepgram(events.emitter(), key, std::string(tag), endpoint, std::move(on_end));
        };
    }

    // Ten milliseconds of a quiet tone from the fake microphone.
    void speak() { host->deliver(std::vector<float>(960, 0.1F)); }

    vantrel::testing::TempFolder temp{"vantrel-speech-faults"};
    const std::filesystem::path& folder = temp.path();
    std::shared_ptr<test::FakeInputHost> host = std::make_shared<test::FakeInputHost>();
    std::shared_ptr<test::FakeLoopbackRecord> loopback = std::make_shared<test::FakeLoopbackRecord>();
    AudioCommands audio;
    AppState state;
    shell::AppHandle app;
};

// The page shows the command's text ("Mic error: ..." or the system-audio notice); the source
// stays off, nothing of the failed session is left, and the next start against a healthy
// service listens.
TEST_F(SpeechFaults, AStartThatCannotReachTheServiceAnswersWhyAndLeavesTheSourceOff) {
    using Start = Result<void> (*)(AudioCommands&, const shell::AppHandle&, AppState&);
    struct Source {
        const char* tag;
        Start start;
        Result<void> (*stop)(AppState&);
        Locked<bool> AppState::*running;
    };
    const Source sources[] = {
        {"mic", &commands::start_mic_capture, &commands::stop_mic_capture, &AppState::mic_running},
        {"system", &commands::start_system_audio, &commands::stop_system_audio, &AppState::system_running},
    };
    struct Fault {
        SpeechServer::Handshake handshake;
        const char* detail;
        // Short only where the wait is the fault: a loaded machine may need seconds for a TLS handshake.
        std::chrono::milliseconds connect_timeout;
    };
    const Fault faults[] = {{SpeechServer::Handshake::Reject401, "(HTTP 401)", 10s},
                            {SpeechServer::Handshake::Stall, "timeout", 300ms}};
    SpeechServer healthy;
    for (const auto& source : sources) {
        for (const auto& fault : faults) {
            SpeechServer failing({.handshake = fault.handshake});
            auto endpoint = failing.endpoint();
            endpoint.connect_timeout = fault.connect_timeout;
            connect_to(endpoint);
            auto started = source.start(audio, app, state);
            ASSERT_FALSE(started) << source.tag << " " << fault.detail;
            EXPECT_THAT(started.error().display(), StartsWith("Audio error: Deepgram WS connect failed: "));
            EXPECT_THAT(started.error().display(), HasSubstr(fault.detail));
            EXPECT_FALSE((state.*source.running).get()) << source.tag;
            EXPECT_EQ(host->record->devices_opened, 0) << "no capture opens for a session that failed";
            EXPECT_EQ(loopback->rounds, 0);
        }
        connect_to(healthy.endpoint());
        ASSERT_TRUE(source.start(audio, app, state)) << source.tag;
        EXPECT_TRUE((state.*source.running).get());
        EXPECT_TRUE(source.stop(state));
        host->record->devices_opened = 0;
        loopback->rounds = 0;
    }
    EXPECT_TRUE(healthy.wait_for_connections(2));
}

// A session that ends by itself (the service drops, closes or breaks the stream) switches its
// source off and tells the page why with the source's "-ended" event; what it showed stays, the
// capture is let go, and the next start transcribes again. A stop ends its session without that event.
TEST_F(SpeechFaults, ASessionThatEndsByItselfSwitchesItsSourceOffAndSaysWhy) {
    const std::string failed = "the speech session failed: ";
    const std::string closed = "the speech service closed the session";
    struct Case {
        const char* what;
        void (*fault)(SpeechServer&);
        const std::string& reason;
        bool read_error;
    };
    const Case cases[] = {
        {"dropped connection", [](SpeechServer& s) { s.drop(); }, failed, true},
        {"close frame", [](SpeechServer& s) { s.send_close(); }, closed, false},
        {"close frame, then the connection cut", [](SpeechServer& s) { s.send_close_then_drop(); }, closed, false},
        // A frame with a reserved opcode: the client refuses it and ends the stream.
        {"garbage frame", [](SpeechServer& s) { s.send_raw(std::string("\x83\x03\x01\x02\x03", 5)); }, failed, true},
        // A text frame whose payload is not UTF-8.
        {"text frame that is not UTF-8", [](SpeechServer& s) { s.send_raw(std::string("\x81\x02\xC3\x28", 4)); }, failed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        diag().clear();
        test::EventLog shown;
        SpeechServer server;
        auto endpoint = server.endpoint();
        endpoint.keepalive_interval = 60s;
        audio.open_session = [&](const shell::AppHandle&, const std::string& key, std::string_view tag,
                                 audio::SessionEndHandler on_end) {
            return audio::connect_deepgram(shown.emitter(), key, std::string(tag), endpoint, std::move(on_end));
        };
        ASSERT_TRUE(commands::start_mic_capture(audio, app, state));
        speak();
        ASSERT_TRUE(server.wait_for_frames(2));
        server.send_text(result("before"));
        ASSERT_TRUE(shown.wait_for(1));

        c.fault(server);
        ASSERT_TRUE(shown.wait_for(2));
        auto events = shown.events();
        EXPECT_EQ(events[1].name, "transcript-ended");
        EXPECT_THAT(events[1].payload["reason"].get<std::string>(), StartsWith(c.reason));
        EXPECT_EQ(diag().lines_with("[deepgram:mic] WebSocket read error: ").size(), c.read_error ? 1U : 0U);
        EXPECT_FALSE(state.mic_running.get());
        EXPECT_TRUE(test::eventually([&] { return host->record->streams_alive == 0; }));

        ASSERT_TRUE(commands::start_mic_capture(audio, app, state));
        ASSERT_TRUE(server.wait_for_connections(2));
        ASSERT_TRUE(server.wait_for_frames(1, SpeechServer::WAIT, 1));
        server.send_text(result("after"), 1);
        ASSERT_TRUE(shown.wait_for(3));
        EXPECT_TRUE(commands::stop_mic_capture(state));
        server.drop(1);
        ASSERT_TRUE(diag().wait_for("[deepgram:mic] Reader task exiting", 5000ms, 2));
        events = shown.events();
        ASSERT_EQ(events.size(), 3U) << "the stopped session's end is not told";
        EXPECT_EQ(events[0].payload["text"], "before");
        EXPECT_EQ(events[2].payload["text"], "after");
    }
}

TEST_F(SpeechFaults, ASystemSessionThatEndsByItselfSwitchesSystemAudioOff) {
    test::EventLog shown;
    SpeechServer server;
    audio.open_session = [&](const shell::AppHandle&, const std::string& key, std::string_view tag,
                             audio::SessionEndHandler on_end) {
        return audio::connect_deepgram(shown.emitter(), key, std::string(tag), server.endpoint(), std::move(on_end));
    };
    ASSERT_TRUE(commands::start_system_audio(audio, app, state));
    ASSERT_TRUE(server.wait_for_connections(1));
    server.drop();
    ASSERT_TRUE(shown.wait_for(1));
    const auto events = shown.events();
    EXPECT_EQ(events[0].name, "system-transcript-ended");
    EXPECT_THAT(events[0].payload["reason"].get<std::string>(), StartsWith("the speech session failed: "));
    EXPECT_FALSE(state.system_running.get());
    EXPECT_TRUE(test::eventually([] { return !audio::LOOPBACK_THREAD.registered(); }));
    ASSERT_TRUE(commands::start_system_audio(audio, app, state)) << "a toggle listens again";
    EXPECT_TRUE(state.system_running.get());
    // The second session's reader reports to the state: it ends before the state does.
    ASSERT_TRUE(server.wait_for_connections(2));
    EXPECT_TRUE(commands::stop_system_audio(state));
    server.drop(1);
    ASSERT_TRUE(diag().wait_for("[deepgram:system] Reader task exiting", 5000ms, 2));
}

// Messages that are not results are logged and dropped; the session goes on.
TEST_F(SpeechFaults, GarbageMessagesAreSkippedAndLaterResultsStillArrive) {
    SpeechServer server;
    connect_to(server.endpoint());
    ASSERT_TRUE(commands::start_mic_capture(audio, app, state));
    ASSERT_TRUE(server.wait_for_frames(1));
    server.send_text("<html>502 Bad Gateway</html>");
    server.send_text(R"({"channel":{"alternatives":[{"transcript":"cut)");
    server.send_text(R"({"channel":{"alternatives":"none"}})");
    server.send_binary(std::string("\x00\xff\x10", 3));
    server.send_text(result("still here"));
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.events()[0].payload["text"], "still here");
    EXPECT_EQ(diag().lines_with("[deepgram:mic] Failed to parse response: ").size(), 3U);
    EXPECT_TRUE(diag().lines_with("[deepgram:mic] WebSocket read error").empty());
    EXPECT_TRUE(state.mic_running.get());
    EXPECT_TRUE(commands::stop_mic_capture(state));
    server.drop();
    EXPECT_TRUE(diag().wait_for("[deepgram:mic] Reader task exiting"));
    EXPECT_TRUE(diag().wait_for("[deepgram:mic] Writer task exiting"));
}

}  // namespace
}  // namespace vantrel
