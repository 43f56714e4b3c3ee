#include "platform/program_folder.h"

#include <system_error>

namespace vantrel::platform {

std::optional<std::filesystem::path> program_resource_folder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return std::nullopt;
    auto folder = program.parent_path();
    if (folder.filename() == "bin") return folder.parent_path() / "lib" / "vantrel";
    return folder;
}

}  // namespace vantrel::platform
