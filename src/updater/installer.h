#pragma once
#include <cstdint>
#include <span>

#include "shell/types.h"

namespace vantrel::updater {

// Puts a downloaded package, whose signature has been verified, into effect.
class PackageInstaller {
public:
    virtual ~PackageInstaller() = default;
    virtual shell::ShellResult<void> install(std::span<const std::uint8_t> package) = 0;
};

}  // namespace vantrel::updater
