// The token file where no Secret Service answers: the payload is stored as it is, owner-only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "commands/token_file.h"
#include "token_home.h"

namespace vantrel::test {
namespace {

using commands::AuthTokens;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* FALLBACK_LINE =
    "out [auth] the system keyring is unavailable: the token file is stored unencrypted, readable by this user only";

std::string os_text(int code) { return "Auth error: " + std::system_category().message(code) + " (os error " + std::to_string(code) + ")"; }

mode_t mode_of(const std::filesystem::path& path) {
    struct stat status{};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class TokenFile : public TokenHome {};

TEST_F(TokenFile, NoFileIsNoTokensAndClearingItDoesNothing) {
    const auto read = commands::read_token_file();
    ASSERT_TRUE(read.has_value()) << read.error().display();
    EXPECT_FALSE(read->has_value());
    EXPECT_THAT(diag.lines(), ElementsAre("out [auth] no token file found"));

    diag.clear();
    EXPECT_TRUE(commands::delete_token_file().has_value());
    EXPECT_THAT(diag.lines(), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(TokenFile, SaveCreatesTheFolderAndStoresTheCompactPayload) {
    ASSERT_TRUE(commands::write_token_file("a", "b").has_value());
    EXPECT_EQ(stored(), R"({"access_token":"a","refresh_token":"b"})");
    EXPECT_THAT(diag.lines(), ElementsAre(FALLBACK_LINE, "out [auth] tokens saved to file"));

    diag.clear();
    const auto read = commands::read_token_file();
    ASSERT_TRUE(read.has_value()) << read.error().display();
    EXPECT_EQ(*read, (AuthTokens{"a", "b"}));
    EXPECT_THAT(diag.lines(), ElementsAre("out [auth] tokens retrieved from file"));
}

TEST_F(TokenFile, TokensComeBackUnchangedAndClearRemovesOnlyTheFile) {
    const AuthTokens cases[] = {
        {"", ""},
        {"with \"quotes\"", "back\\slash"},
        {"line\nfeed", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x91"},
    };
    for (const auto& tokens : cases) {
        ASSERT_TRUE(commands::write_token_file(tokens.access_token, tokens.refresh_token).has_value());
        const auto read = commands::read_token_file();
        ASSERT_TRUE(read.has_value()) << read.error().display();
        EXPECT_EQ(*read, tokens);
    }
    ASSERT_TRUE(commands::delete_token_file().has_value());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(std::filesystem::is_directory(folder()));
    EXPECT_EQ(commands::read_token_file().value(), std::nullopt);
}

TEST_F(TokenFile, PlainPayloadsInOtherShapesReadAndTheNextSaveRewritesThem) {
    store(" {\"refresh_token\": \"r\",\n \"extra\": [1, {}], \"access_token\": \"a\"} ");
    EXPECT_EQ(commands::read_token_file().value(), (AuthTokens{"a", "r"}));
    ASSERT_TRUE(commands::write_token_file("a", "r").has_value());
    EXPECT_EQ(stored(), R"({"access_token":"a","refresh_token":"r"})");

    store(R"(["first","second"])");
    EXPECT_EQ(commands::read_token_file().value(), (AuthTokens{"first", "second"}));
}

TEST_F(TokenFile, DamagedFilesFailAndAreLeftAsTheyAre) {
    const struct {
        std::string content;
        std::string error;
    } cases[] = {
        {"", "Auth error: EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{}", "Auth error: expected value at line 1 column 1"},
        {R"({"access_token":"a","refr)", "Auth error: EOF while parsing a string at line 1 column 25"},
        {R"({"access_token":"a"})", "Auth error: missing field `refresh_token` at line 1 column 20"},
        {"{\"access_token\":\"\xFF\xFE\"}", "Auth error: stream did not contain valid UTF-8"},
        {"VTK\x01 sealed with a key that is not there", "Auth error: expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        store(c.content);
        diag.clear();
        const auto read = commands::read_token_file();
        ASSERT_FALSE(read.has_value()) << c.content;
        EXPECT_EQ(read.error().display(), c.error);
        EXPECT_EQ(stored(), c.content);
        EXPECT_THAT(diag.lines(), IsEmpty());
    }
}

TEST_F(TokenFile, OnlyAMissingFileCountsAsNoFile) {
    // A folder where the token file should be: it can be neither read, replaced nor removed.
    std::filesystem::create_directories(file());
    EXPECT_EQ(commands::read_token_file().error().display(), os_text(EISDIR));
    EXPECT_EQ(commands::delete_token_file().error().display(), os_text(EISDIR));
    EXPECT_EQ(commands::write_token_file("a", "b").error().display(), os_text(EISDIR));
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    EXPECT_THAT(others_in_folder(), IsEmpty()) << "a failed save leaves no temporary file";

    // A file where the token folder should be.
    std::filesystem::remove_all(folder());
    std::ofstream(folder()) << "not a folder";
    EXPECT_EQ(commands::read_token_file().error().display(), os_text(ENOTDIR));
    EXPECT_EQ(commands::delete_token_file().error().display(), os_text(ENOTDIR));
    EXPECT_EQ(commands::write_token_file("a", "b").error().display(), os_text(EEXIST));
}

TEST_F(TokenFile, FolderAndFileAreOwnerOnlyWhateverTheUmask) {
    const mode_t previous = ::umask(0);
    ASSERT_TRUE(commands::write_token_file("a", "b").has_value());
    EXPECT_EQ(mode_of(folder().parent_path()), 0700U) << "a missing parent is made owner-only too";
    EXPECT_EQ(mode_of(folder()), 0700U);
    EXPECT_EQ(mode_of(file()), 0600U);

    // A folder and file that were open to others are closed by the next save.
    std::filesystem::permissions(folder(), std::filesystem::perms::all);
    std::filesystem::permissions(file(), std::filesystem::perms::all);
    ASSERT_TRUE(commands::write_token_file("c", "d").has_value());
    EXPECT_EQ(mode_of(folder()), 0700U);
    EXPECT_EQ(mode_of(file()), 0600U);
    ::umask(previous);
}

TEST_F(TokenFile, AReadRacingSavesSeesTheOldOrTheNewTokensWhole) {
    // Large enough that writing one takes many system calls.
    const AuthTokens first{std::string(100000, 'a'), "1"};
    const AuthTokens second{"2", std::string(60000, 'b')};
    ASSERT_TRUE(commands::write_token_file(first.access_token, first.refresh_token).has_value());

    std::atomic<bool> saving{true};
    std::thread saver([&] {
        for (int i = 0; i < 60; ++i) {
            const auto& tokens = i % 2 == 0 ? second : first;
            EXPECT_TRUE(commands::write_token_file(tokens.access_token, tokens.refresh_token).has_value());
        }
        saving = false;
    });
    int reads = 0;
    int torn = 0;
    while (saving) {
        const auto read = commands::read_token_file();
        if (!read || !*read || !(**read == first || **read == second)) ++torn;
        ++reads;
    }
    saver.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_THAT(others_in_folder(), IsEmpty());
}

}  // namespace
}  // namespace vantrel::test
