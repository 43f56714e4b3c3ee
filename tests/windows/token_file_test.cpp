// The token file on the Roaming folder, protected with DPAPI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "commands/token_file.h"
#include "support/diag_lines.h"

namespace vantrel::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class TokenFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder = token_dir().value();
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path file() const { return folder / TOKEN_FILE_NAME; }
    std::string stored() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void store(const std::string& content) const {
        std::filesystem::create_directories(folder);
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << content;
    }

    std::filesystem::path folder;
    test::DiagLines diag;
};

TEST_F(TokenFile, LivesInTheRoamingFolderUnderTheBundleIdentifier) {
    EXPECT_EQ(folder.filename(), "com.vantrel.app");
    EXPECT_EQ(folder.parent_path().filename(), "Roaming");
}

TEST_F(TokenFile, SavedTokensAreProtectedAndComeBackUnchanged) {
    EXPECT_EQ(read_token_file().value(), std::nullopt);
    EXPECT_THAT(diag.lines(), ElementsAre("out [auth] no token file found"));

    const AuthTokens tokens{"acc\"ess\\secret\n", "refresh-secret-\xC3\xA9"};
    diag.clear();
    ASSERT_TRUE(write_token_file(tokens.access_token, tokens.refresh_token).has_value());
    EXPECT_THAT(diag.lines(), ElementsAre("out [auth] tokens saved to file"));
    for (const char* text : {"secret", "access_token"}) EXPECT_THAT(stored(), Not(HasSubstr(text)));
    EXPECT_FALSE(stored().starts_with("{"));
    EXPECT_EQ(read_token_file().value(), tokens);

    ASSERT_TRUE(delete_token_file().has_value());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(delete_token_file().has_value());
}

TEST_F(TokenFile, PlainAndDamagedFiles) {
    store(R"(["plain-a","plain-r"])");
    EXPECT_EQ(read_token_file().value(), (AuthTokens{"plain-a", "plain-r"}));
    store("");
    EXPECT_EQ(read_token_file().error().display(), "Auth error: EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(stored(), "");
}

TEST_F(TokenFile, AFolderInThePlaceOfTheFileIsAnErrorNotNoFile) {
    std::filesystem::create_directories(file());
    for (const auto& error : {read_token_file().error(), delete_token_file().error()}) {
        EXPECT_TRUE(error.display().starts_with("Auth error: ")) << error.display();
        EXPECT_THAT(error.display(), HasSubstr(" (os error "));
    }
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(TokenFile, AReadRacingSavesSeesTheOldOrTheNewTokensWhole) {
    const AuthTokens first{std::string(100000, 'a'), "1"};
    const AuthTokens second{"2", std::string(60000, 'b')};
    ASSERT_TRUE(write_token_file(first.access_token, first.refresh_token).has_value());
    std::atomic<bool> saving{true};
    std::atomic<int> failed_saves{0};
    std::thread saver([&] {
        for (int i = 0; i < 40; ++i) {
            const auto& tokens = i % 2 == 0 ? second : first;
            if (!write_token_file(tokens.access_token, tokens.refresh_token)) ++failed_saves;
        }
        saving = false;
    });
    int reads = 0;
    int torn = 0;
    while (saving) {
        const auto read = read_token_file();
        if (!read || !*read || !(**read == first || **read == second)) ++torn;
        ++reads;
    }
    saver.join();
    EXPECT_EQ(failed_saves, 0) << "a save must be able to replace a file that is being read";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

}  // namespace
}  // namespace vantrel::commands
