// The four token commands as the page calls them through the bridge.
#include <gtest/gtest.h>

#include "support/test_app.h"
#include "token_home.h"

namespace vantrel::test {
namespace {

using nlohmann::json;
using testing::TestApp;

class AuthCommands : public TokenHome {
protected:
    TestApp app;
};

TEST_F(AuthCommands, SaveGetAndClearRoundTrip) {
    EXPECT_EQ(app.call("get_auth_tokens").value, json(nullptr));
    const auto saved = app.call("save_auth_tokens", json{{"accessToken", "acc\"1\\\n"}, {"refreshToken", ""}});
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.value, json(nullptr));

    const auto got = app.call("get_auth_tokens");
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.value.dump(), R"({"access_token":"acc\"1\\\n","refresh_token":""})");

    EXPECT_EQ(app.call("clear_auth_tokens").value, json(nullptr));
    EXPECT_EQ(app.call("clear_auth_tokens").value, json(nullptr));
    EXPECT_EQ(app.call("get_auth_tokens").value, json(nullptr));
}

TEST_F(AuthCommands, SaveRefusesArgumentsThatAreMissingOrNotText) {
    const struct {
        json body;
        std::string error;
    } cases[] = {
        {json{{"refreshToken", "r"}},
         "invalid args `accessToken` for command `save_auth_tokens`: command save_auth_tokens missing required key accessToken"},
        {json{{"accessToken", "a"}},
         "invalid args `refreshToken` for command `save_auth_tokens`: command save_auth_tokens missing required key refreshToken"},
        {json{{"accessToken", "a"}, {"refreshToken", nullptr}},
         "invalid args `refreshToken` for command `save_auth_tokens`: invalid type: null, expected a string"},
        {json{{"access_token", "a"}, {"refresh_token", "r"}},
         "invalid args `accessToken` for command `save_auth_tokens`: command save_auth_tokens missing required key accessToken"},
    };
    for (const auto& c : cases) {
        const auto outcome = app.call("save_auth_tokens", c.body);
        EXPECT_FALSE(outcome.ok) << c.body.dump();
        EXPECT_EQ(outcome.value, json(c.error));
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(AuthCommands, FailuresReachThePageAsAuthErrors) {
    store("");
    const auto got = app.call("get_auth_tokens");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value, json("Auth error: EOF while parsing a value at line 1 column 0"));

    std::filesystem::remove(file());
    std::filesystem::create_directories(file() / "inside");
    const auto cleared = app.call("clear_auth_tokens");
    EXPECT_FALSE(cleared.ok) << "sign-out must not report success while the tokens stay";
    EXPECT_TRUE(cleared.value.get<std::string>().starts_with("Auth error: ")) << cleared.value;
}

TEST_F(AuthCommands, PendingDeepLinkIsHandedOverOnce) {
    EXPECT_EQ(app.call("take_pending_deep_link").value, json(nullptr));
    const std::string url = "vantrel://auth/callback?access_token=a&refresh_token=b";
    app.handle().state<AppState>()->pending_deep_link.set(url);
    EXPECT_EQ(app.call("take_pending_deep_link").value, json(url));
    EXPECT_EQ(app.call("take_pending_deep_link").value, json(nullptr));
}

}  // namespace
}  // namespace vantrel::test
