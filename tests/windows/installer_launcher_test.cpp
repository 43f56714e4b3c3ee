// The installer launcher under Wine: the release's installer (a stand-in) starts only once the
// program that asked for it has ended and released its files.
//   installer_launcher_test --as-program <waiter> <work folder> <installer file>
// plays that program: it holds the lock file open, hands the installer to the launcher, stays a
// moment and ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/windows/handles.h"
#include "updater/windows/installer_launcher.h"

namespace fs = std::filesystem;
using vantrel::platform::windows::UniqueHandle;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

fs::path own_folder() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path();
}

fs::path fresh_folder(const wchar_t* name) {
    const auto folder = fs::temp_directory_path() / (std::wstring(name) + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

int act_as_program(const fs::path& waiter, const fs::path& work, const fs::path& installer_file) {
    wchar_t lock[MAX_PATH];
    if (GetEnvironmentVariableW(L"VANTREL_STANDIN_LOCK", lock, MAX_PATH) == 0) return 10;
    // Held the way a running program's own files are: no sharing at all.
    const UniqueHandle held(CreateFileW(lock, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (held.get() == INVALID_HANDLE_VALUE) return 11;
    const auto package = read_all(installer_file);
    vantrel::updater::InstallerLauncher launcher(waiter, work);
    const auto installed = launcher.install({reinterpret_cast<const std::uint8_t*>(package.data()), package.size()});
    if (!installed) return 12;
    Sleep(1500);  // an installer started too early would find the file held now
    return 0;
}

TEST(InstallerLauncher, StartsTheInstallerOnceTheProgramHasEnded) {
    const auto folder = fresh_folder(L"vantrel-launcher-");
    const auto lock = folder / "program.lock";
    const auto result = folder / "installer.result";
    std::ofstream(lock) << "in use";
    SetEnvironmentVariableW(L"VANTREL_STANDIN_LOCK", lock.c_str());
    SetEnvironmentVariableW(L"VANTREL_STANDIN_RESULT", result.c_str());

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const auto waiter = own_folder() / vantrel::updater::UPDATE_WAITER_NAME;
    const auto installer = own_folder() / "standin_installer.exe";
    std::wstring command = L"\"" + std::wstring(self) + L"\" --as-program \"" + waiter.wstring() + L"\" \"" +
                           folder.wstring() + L"\" \"" + installer.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
    const UniqueHandle thread(started.hThread);
    const UniqueHandle program(started.hProcess);
    ASSERT_EQ(WaitForSingleObject(program.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(program.get(), &code);
    ASSERT_EQ(code, 0u);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(result) && std::chrono::steady_clock::now() < deadline) Sleep(100);
    Sleep(200);
    EXPECT_EQ(read_all(result), "released");

    // The installer was written whole into a folder of its own, beside a copy of the waiter.
    std::size_t updates = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_directory()) continue;
        ++updates;
        EXPECT_EQ(read_all(entry.path() / "vantrel-setup.exe"), read_all(installer));
        EXPECT_TRUE(fs::exists(entry.path() / vantrel::updater::UPDATE_WAITER_NAME));
    }
    EXPECT_EQ(updates, 1u);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

TEST(InstallerLauncher, RefusesWhatIsNotAnInstallerAndStartsNothing) {
    const auto folder = fresh_folder(L"vantrel-not-installer-");
    vantrel::updater::InstallerLauncher launcher(own_folder() / vantrel::updater::UPDATE_WAITER_NAME, folder);
    for (const std::string& package : {std::string("#!/bin/sh\necho hi\n"), std::string(), std::string("MZ")}) {
        const auto installed = launcher.install({reinterpret_cast<const std::uint8_t*>(package.data()), package.size()});
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), "the package is not a Windows installer");
    }
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--as-program") return act_as_program(argv[2], argv[3], argv[4]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
