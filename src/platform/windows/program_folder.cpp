#include "platform/program_folder.h"

#include <windows.h>

#include <string>

namespace vantrel::platform {

std::optional<std::filesystem::path> program_resource_folder() {
    // The path may be longer than MAX_PATH; a buffer that was too small is filled to its end.
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0) return std::nullopt;
        if (length < program.size()) {
            program.resize(length);
            return std::filesystem::path(program).parent_path();
        }
        if (program.size() >= 32768) return std::nullopt;
        program.resize(program.size() * 2);
    }
}

}  // namespace vantrel::platform
