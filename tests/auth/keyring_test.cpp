// The token file with the Secret Service of the lane's own keyring (scripts/lib/keyring.sh).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/token_file.h"
#include "platform/data_protection.h"
#include "token_home.h"

namespace vantrel::test {
namespace {

using commands::AuthTokens;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const AuthTokens TOKENS{"eyJhbGciOiJIUzI1NiJ9.access-secret", "refresh-secret-42"};

class KeyringTokenFile : public TokenHome {
protected:
    KeyringTokenFile() : TokenHome(true) {}

    void SetUp() override {
        // Never the keyring of the desktop the tests happen to run in.
        if (std::getenv("VANTREL_TEST_KEYRING") == nullptr) {
            GTEST_FAIL() << "needs the lane's own keyring: run through scripts/lanes (scripts/lib/keyring.sh)";
        }
        TokenHome::SetUp();
    }
};

TEST_F(KeyringTokenFile, TheFileHoldsNoTokenTextAndReadsBack) {
    ASSERT_TRUE(commands::write_token_file(TOKENS.access_token, TOKENS.refresh_token).has_value());
    EXPECT_THAT(diag.lines(), ElementsAre("out [auth] tokens saved to file"));
    const std::string content = stored();
    EXPECT_TRUE(content.starts_with("VTK\x01")) << content;
    for (const char* text : {"access-secret", "refresh-secret", "access_token", "eyJ"}) {
        EXPECT_THAT(content, Not(HasSubstr(text)));
    }
    EXPECT_EQ(commands::read_token_file().value(), TOKENS);
}

TEST_F(KeyringTokenFile, APlainFileStillReadsAndTheNextSaveSealsIt) {
    store(R"({"access_token":"plain-a","refresh_token":"plain-r"})");
    EXPECT_EQ(commands::read_token_file().value(), (AuthTokens{"plain-a", "plain-r"}));
    ASSERT_TRUE(commands::write_token_file("plain-a", "plain-r").has_value());
    EXPECT_THAT(stored(), Not(HasSubstr("plain-")));
    EXPECT_EQ(commands::read_token_file().value(), (AuthTokens{"plain-a", "plain-r"}));
}

TEST_F(KeyringTokenFile, ASealedFileThatWasChangedFailsAndStays) {
    ASSERT_TRUE(commands::write_token_file(TOKENS.access_token, TOKENS.refresh_token).has_value());
    std::string content = stored();
    content[content.size() / 2] ^= 0x20;
    store(content);
    const auto read = commands::read_token_file();
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().display().starts_with("Auth error: ")) << read.error().display();
    EXPECT_EQ(stored(), content);
}

TEST_F(KeyringTokenFile, EverySaveUsesTheOneKey) {
    const std::string payload = R"({"access_token":"k","refresh_token":"k"})";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    const auto first = platform::protect(bytes);
    const auto second = platform::protect(bytes);
    ASSERT_TRUE(first.has_value() && first->has_value()) << (first ? "no keyring" : first.error().display());
    ASSERT_TRUE(second.has_value() && second->has_value());
    EXPECT_NE(**first, **second) << "each save has a nonce of its own";
    for (const auto& sealed : {**first, **second}) {
        const auto opened = platform::unprotect(sealed);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(std::string(opened->begin(), opened->end()), payload);
    }
}

}  // namespace
}  // namespace vantrel::test
