#pragma once
// Linux: the package is an AppImage, which becomes the program file, or a tarball that holds the
// new program file under the running one's name. Either way the file is replaced in one rename,
// so the program file is always either the old one or the new one, whole, with the old mode.
#include <filesystem>

#include "updater/installer.h"

namespace vantrel::updater {

class ProgramFileInstaller final : public PackageInstaller {
public:
    explicit ProgramFileInstaller(std::filesystem::path program_file) : program_file_(std::move(program_file)) {}
    shell::ShellResult<void> install(std::span<const std::uint8_t> package) override;

private:
    std::filesystem::path program_file_;
};

}  // namespace vantrel::updater
