#pragma once
// A speech session against the in-process stand-in, with its diagnostics and events captured.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "audio/deepgram/deepgram.h"
#include "support/session_harness.h"
#include "support/speech_server.h"

namespace vantrel::test {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { DiagCapture::instance().clear(); }

    void TearDown() override {
        // Every line a test produced, and every error it saw, is free of the key.
        EXPECT_TRUE(DiagCapture::instance().ever_containing(TEST_KEY).empty());
    }

    static DiagCapture& diag() { return DiagCapture::instance(); }

    audio::AudioSender open(SpeechServer& server, const std::string& tag = "mic",
                            std::optional<audio::DeepgramEndpoint> endpoint = std::nullopt) {
        auto sender = audio::connect_deepgram(events.emitter(), std::string(TEST_KEY), tag,
                                              endpoint.value_or(server.endpoint()));
        if (!sender) ADD_FAILURE() << sender.error().display();
        return std::move(sender).value();
    }

    // Ends a session from both sides and waits until both of its tasks have said so, so that no
    // line of it lands in a later test.
    static void finish(SpeechServer& server, std::optional<audio::AudioSender>& sender, const std::string& tag = "mic",
                       std::size_t connection = 0) {
        sender.reset();
        server.drop(connection);
        EXPECT_TRUE(diag().wait_for("[deepgram:" + tag + "] Writer task exiting"));
        EXPECT_TRUE(diag().wait_for("[deepgram:" + tag + "] Reader task exiting"));
    }

    EventLog events;
};

inline bool is_text(const SpeechServer::Frame& frame, std::string_view text) {
    return frame.text && frame.data == text;
}

inline constexpr std::string_view KEEPALIVE = R"({"type":"KeepAlive"})";
inline constexpr std::string_view CLOSE_STREAM = R"({"type":"CloseStream"})";

}  // namespace vantrel::test
