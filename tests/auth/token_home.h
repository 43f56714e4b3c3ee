#pragma once
// A data folder of the test's own as the user's XDG data folder, so the token file lands there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "commands/token_file.h"
#include "support/diag_lines.h"
#include "support/temp_folder.h"

namespace vantrel::test {

// Unless `with_session_bus`, the session bus is one that does not exist: no Secret Service answers,
// and no test ever reaches the keyring of the desktop it runs in.
class TokenHome : public ::testing::Test {
protected:
    explicit TokenHome(bool with_session_bus = false) : with_session_bus_(with_session_bus) {}

    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (temp_.path() / "data").c_str(), 1);
        if (!with_session_bus_) ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (temp_.path() / "no-bus").string()).c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    std::filesystem::path folder() const { return temp_.path() / "data" / commands::TOKEN_FOLDER_NAME; }
    std::filesystem::path file() const { return folder() / commands::TOKEN_FILE_NAME; }

    std::string stored() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void store(std::string_view content) const {
        std::filesystem::create_directories(folder());
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << content;
    }
    // What the folder holds besides the token file (a temporary file left behind, say).
    std::vector<std::string> others_in_folder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            if (entry.path().filename() != commands::TOKEN_FILE_NAME) names.push_back(entry.path().filename().string());
        }
        return names;
    }

    DiagLines diag;

private:
    bool with_session_bus_;
    testing::TempFolder temp_{"vantrel-auth"};
};

}  // namespace vantrel::test
