#pragma once
#include <filesystem>

namespace vantrel::shell {

// The running program's file: the AppImage it was started from, or its own executable. Read once,
// at the first call, so that it still names the file after an update has replaced it (the
// process's own link then points at the old, deleted file).
const std::filesystem::path& running_program_file();

}  // namespace vantrel::shell
