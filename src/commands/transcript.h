#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "state.h"

namespace vantrel::commands {

// `export_transcript`: writes `content` as the whole file `filename` in the user's Downloads
// folder (the current folder when the system names none) and answers the file's path.
Result<std::filesystem::path> export_transcript(const std::string& content, const std::string& filename);

// The same into a given folder ("." when none), for tests.
Result<std::filesystem::path> export_transcript_into(const std::optional<std::filesystem::path>& folder,
                                                     const std::string& content, const std::string& filename);

// A name the export accepts names one file directly inside the folder: nothing that could climb
// out of it or point elsewhere, and on Windows nothing the file system would take as a device.
Result<void> check_export_name(std::string_view filename);

}  // namespace vantrel::commands
