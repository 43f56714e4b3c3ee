#include "shell/program_file.h"

#include <cstdlib>

namespace vantrel::shell {

const std::filesystem::path& running_program_file() {
    static const std::filesystem::path file = [] {
        // An AppImage runs from a temporary mount; the file to replace and start is the image.
        if (const char* image = std::getenv("APPIMAGE"); image != nullptr && *image == '/') return std::filesystem::path(image);
        std::error_code ignored;
        return std::filesystem::read_symlink("/proc/self/exe", ignored);
    }();
    return file;
}

}  // namespace vantrel::shell
