#pragma once
// Where the running program keeps the files it ships with.
#include <filesystem>
#include <optional>

namespace vantrel::platform {

// The folder of the running program's resources: on Windows the executable's own folder; on Linux
// next to the executable, or <prefix>/lib/vantrel for a program installed into <prefix>/bin. None
// when the system cannot say where the program runs from.
std::optional<std::filesystem::path> program_resource_folder();

}  // namespace vantrel::platform
