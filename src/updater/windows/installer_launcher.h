#pragma once
// Windows: the package is an installer (an .exe, or an .msi run by msiexec). The program's files
// are in use while it runs, so the installer is not started from here: it is written to a fresh
// folder with a copy of the update waiter, and the waiter starts it once this process has ended.
#include <filesystem>

#include "updater/installer.h"

namespace vantrel::updater {

class InstallerLauncher final : public PackageInstaller {
public:
    // `waiter`: the update waiter program shipped beside the program; `work_root`: the folder that
    // receives one fresh folder per update (the user's temporary folder).
    InstallerLauncher(std::filesystem::path waiter, std::filesystem::path work_root)
        : waiter_(std::move(waiter)), work_root_(std::move(work_root)) {}
    shell::ShellResult<void> install(std::span<const std::uint8_t> package) override;

private:
    std::filesystem::path waiter_;
    std::filesystem::path work_root_;
};

// The file name of the update waiter, beside the program file.
inline constexpr const wchar_t* UPDATE_WAITER_NAME = L"vantrel-update-waiter.exe";

}  // namespace vantrel::updater
