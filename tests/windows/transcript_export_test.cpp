#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/transcript.h"

namespace vantrel::commands {
namespace {

namespace fs = std::filesystem;

TEST(TranscriptExport, RefusesNamesWindowsWouldTakeForADeviceOrAnotherFile) {
    const char* refused[] = {"CON", "con.txt", "Prn.log", "AUX", "NUL.tar.gz", "COM1", "com9.txt", "LPT1", "lpt9.x",
                             "CON .txt", "notes.", "notes ", "..\\x.txt", "C:\\x.txt", "a\\b.txt", "x:y"};
    for (const char* name : refused) EXPECT_FALSE(check_export_name(name)) << name;
    const char* accepted[] = {"COM0", "COM10", "LPT", "CONSOLE.txt", "nul-and-void.txt", "transcript.txt", ".hidden"};
    for (const char* name : accepted) EXPECT_TRUE(check_export_name(name)) << name;
}

TEST(TranscriptExport, WritesIntoTheFolderAndAnswersThePathWithABackslash) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const fs::path folder = fs::path(temp) / ("vantrel-export-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    const auto path = export_transcript_into(folder, "Q\r\nA", "transcript.txt");
    ASSERT_TRUE(path) << path.error().display();
    EXPECT_EQ(path->native(), folder.native() + L"\\transcript.txt");
    ASSERT_TRUE(export_transcript_into(folder, "again", "transcript.txt"));
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "again");
    in.close();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    const auto missing = export_transcript_into(folder / "gone", "x", "t.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), AppError::Kind::Io);
    EXPECT_FALSE(fs::exists(folder / "gone"));
    fs::remove_all(folder);
    EXPECT_EQ(export_transcript_into(std::nullopt, "x", "CON").error().kind(), AppError::Kind::Io);
}

}  // namespace
}  // namespace vantrel::commands
