#pragma once
#include <expected>
#include <filesystem>
#include <string_view>

#include "state.h"

namespace vantrel::platform {

// Who may open the file: as the umask has it, or the current user alone (mode 0600 on Linux,
// whatever the umask; on Windows the folder's access rules hold in either case).
enum class FileAccess { Default, OwnerOnly };

// Makes `bytes` the whole content of `target` without ever showing a partial file under that
// name: the bytes go to a new temporary file in the same folder, reach the disk, and then take
// the target's place in one rename. On failure the target is as it was and the temporary file
// is gone. The folder is not created.
std::expected<void, IoError> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                                  FileAccess access = FileAccess::Default);

}  // namespace vantrel::platform
