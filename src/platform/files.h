#pragma once
// Reading, removing and folder-making with the operating system's own error codes, for files
// such as the token file where only a missing file may count as "no file". Writing a whole file
// is write_file_replacing (platform/file_write.h).
#include <expected>
#include <filesystem>
#include <optional>

#include "platform/bytes.h"
#include "state.h"

namespace vantrel::platform {

// The file's whole content, or none when it does not exist. Any other failure (a folder in its
// way, a denied access, a failed read) is an error.
std::expected<std::optional<Bytes>, IoError> read_file_if_present(const std::filesystem::path& file);

// Creates the folder with every missing parent, each new folder reachable by the current user only
// (mode 0700 on Linux, whatever the umask); the folder itself is made so also when it existed. On
// Windows new folders take the access rules of the user's profile.
std::expected<void, IoError> create_private_folder(const std::filesystem::path& folder);

// Removes the file; one that does not exist counts as removed.
std::expected<void, IoError> remove_file_if_present(const std::filesystem::path& file);

}  // namespace vantrel::platform
