#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "state.h"

namespace vantrel {
namespace {

TEST(AppState, StartsEmpty) {
    AppState state;
    EXPECT_FALSE(state.deepgram_api_key.get());
    EXPECT_FALSE(state.pending_deep_link.get());
    EXPECT_FALSE(state.mic_running.get());
    EXPECT_FALSE(state.system_running.get());
    EXPECT_FALSE(state.mic_audio_tx.take());
    EXPECT_FALSE(state.system_audio_tx.take());
    EXPECT_FALSE(state.mic_stop_tx.take());
    EXPECT_FALSE(state.mic_thread.take());
}

TEST(AppState, TakeLeavesNothingBehind) {
    AppState state;
    state.pending_deep_link.set("vantrel://auth/callback?access_token=a&refresh_token=b");
    EXPECT_EQ(state.pending_deep_link.take(), "vantrel://auth/callback?access_token=a&refresh_token=b");
    EXPECT_EQ(state.pending_deep_link.take(), std::nullopt);
}

TEST(AppError, DisplayTexts) {
    struct Case {
        AppError error;
        const char* display;
    };
    const Case cases[] = {
        {AppError::audio("No microphone found"), "Audio error: No microphone found"},
        {AppError::window("Main window not found"), "Window error: Main window not found"},
        {AppError::auth("cannot resolve %APPDATA%"), "Auth error: cannot resolve %APPDATA%"},
        {AppError::screen_capture("screen capture returned empty data"),
         "Screen capture error: screen capture returned empty data"},
        {AppError::io(IoError::from_os(5, "Access is denied.")), "IO error: Access is denied. (os error 5)"},
        {AppError::io(IoError::custom("invalid file name")), "IO error: invalid file name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.to_page(), nlohmann::json(c.display));
    }
}

TEST(AppError, PayloadIsKeptAsGiven) {
    EXPECT_EQ(AppError::window("Window error: twice").message(), "Window error: twice");
    EXPECT_EQ(AppError::window("Window error: twice").display(), "Window error: Window error: twice");
}

TEST(AppError, PageFormRoundTripsAwkwardText) {
    const std::string message = "say \"hi\"\\ then\nnew line\ttab \x01 end";
    const auto page = AppError::audio(message).to_page();
    const auto decoded = nlohmann::json::parse(page.dump());
    ASSERT_TRUE(decoded.is_string());
    EXPECT_EQ(decoded.get<std::string>(), "Audio error: " + message);
}

}  // namespace
}  // namespace vantrel
