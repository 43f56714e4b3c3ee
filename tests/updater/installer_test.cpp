#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cstdlib>

#include "support/signing.h"
#include "support/temp_folder.h"
#include "updater/program_file_installer.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::bytes_of;
using test::read_file;
using test::write_file;

// An ELF head with the AppImage type-2 mark in its identification padding.
std::string appimage(const std::string& content) {
    std::string head("\x7F" "ELF\x02\x01\x01\x00" "AI\x02", 11);
    head.resize(64, '\0');
    return head + content;
}

class ProgramFileInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = folder_ / "vantrel";
        write_file(program_, "old program");
        fs::permissions(program_, fs::perms(0750));
    }
    // Builds a gzip tarball of files under `tree` with the system's tar.
    std::string tarball(const std::vector<std::pair<std::string, std::string>>& files) {
        const auto tree = folder_ / "tree";
        for (const auto& [path, content] : files) {
            fs::create_directories((tree / path).parent_path());
            write_file(tree / path, content);
        }
        const auto archive = folder_ / "package.tar.gz";
        const auto command = "tar -czf " + archive.string() + " -C " + tree.string() + " .";
        EXPECT_EQ(std::system(command.c_str()), 0);
        fs::remove_all(tree);
        auto bytes = read_file(archive);
        fs::remove(archive);
        return bytes;
    }

    void expect_untouched() {
        EXPECT_EQ(read_file(program_), "old program");
        EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0750));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << "a leftover file";
    }

    testing::TempFolder temp_{"vantrel-install"};
    const fs::path& folder_ = temp_.path();
    fs::path program_;
};

TEST_F(ProgramFileInstallerTest, AnAppImageReplacesTheProgramFileKeepingItsMode) {
    struct stat before {};
    ASSERT_EQ(::stat(program_.c_str(), &before), 0);
    updater::ProgramFileInstaller installer(program_);
    const auto package = appimage("new program");
    ASSERT_TRUE(installer.install(bytes_of(package)));
    EXPECT_EQ(read_file(program_), package);
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0750));
    struct stat after {};
    ASSERT_EQ(::stat(program_.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place instead of renamed over";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(ProgramFileInstallerTest, ATarballGivesTheFileWithTheProgramsName) {
    updater::ProgramFileInstaller installer(program_);
    const auto package = tarball({{"Vantrel-2.3.0/README", "read me"},
                                  {"Vantrel-2.3.0/lib/vantrel.so", "not this"},
                                  {"Vantrel-2.3.0/bin/vantrel", "new program from the tarball"}});
    ASSERT_TRUE(installer.install(bytes_of(package)));
    EXPECT_EQ(read_file(program_), "new program from the tarball");
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0750));
    EXPECT_FALSE(fs::exists(folder_ / "README"));
    EXPECT_FALSE(fs::exists(folder_ / "Vantrel-2.3.0"));
}

TEST_F(ProgramFileInstallerTest, LeavesTheProgramAloneForAnythingElse) {
    updater::ProgramFileInstaller installer(program_);
    const auto without_program = tarball({{"bin/other", "x"}, {"bin/vantrel.d/readme", "y"}});
    std::string noise(200000, '\0');
    std::uint32_t state = 1;
    for (auto& byte : noise) byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    auto truncated = tarball({{"bin/vantrel", noise}});
    truncated.resize(truncated.size() / 2);
    const struct {
        const char* name;
        std::string package;
        const char* error;
    } cases[] = {
        {"plain text", "#!/bin/sh\nrm -rf ~\n", "neither an AppImage nor a tarball"},
        {"a plain ELF file", std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(100, '\0'), "neither an AppImage nor a tarball"},
        {"empty", "", "neither an AppImage nor a tarball"},
        {"no program inside", without_program, "holds no file named vantrel"},
        {"truncated tarball", truncated, "damaged"},
    };
    for (const auto& [name, package, error] : cases) {
        const auto installed = installer.install(bytes_of(package));
        ASSERT_FALSE(installed) << name;
        EXPECT_THAT(installed.error(), HasSubstr(error)) << name;
        expect_untouched();
    }
}

TEST_F(ProgramFileInstallerTest, AMissingProgramFileIsAnError) {
    updater::ProgramFileInstaller installer(folder_ / "gone" / "vantrel");
    const auto package = appimage("new");
    EXPECT_THAT(installer.install(bytes_of(package)).error(), HasSubstr("cannot read"));
    expect_untouched();
}

}  // namespace
}  // namespace vantrel
