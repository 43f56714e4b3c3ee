/*
 * Checks that the platform's known-folder lookups give absolute paths to existing directories.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/known_folders.h"

namespace vantrel::platform {
namespace {

void expect_existing_absolute_folder(const std::filesystem::path& folder) {
    EXPECT_TRUE(folder.is_absolute()) << folder.string();
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder.string();
}

TEST(KnownFolders, RoamingAppDataIsAnExistingAbsoluteFolder) {
    const auto folder = roaming_app_data_dir();
    ASSERT_TRUE(folder.has_value());
    expect_existing_absolute_folder(*folder);
    // The roaming application-data folder is the one named Roaming.
    EXPECT_EQ(folder->filename(), "Roaming");
}

TEST(KnownFolders, DownloadsWhenTheSystemNamesIt) {
    const auto folder = downloads_dir();
    // A missing Downloads folder skips the test; when present it must differ from the roaming
    // folder.
    if (!folder) GTEST_SKIP() << "no Downloads folder on this system";
    expect_existing_absolute_folder(*folder);
    EXPECT_NE(*folder, roaming_app_data_dir());
}

}  // namespace
}  // namespace vantrel::platform
