#pragma once
// The sign-in token file: one per user, in the folder of the program's bundle identifier inside the
// roaming application-data folder (on Linux, the XDG data folder), protected at rest.
#include <filesystem>
#include <optional>
#include <string>

#include "commands/auth_tokens.h"
#include "state.h"

namespace vantrel::commands {

inline constexpr const char* TOKEN_FOLDER_NAME = "com.vantrel.app";
inline constexpr const char* TOKEN_FILE_NAME = "auth_tokens.json";

// Each is a plain blocking call; every failure is an Auth error.
Result<std::filesystem::path> token_dir();
// The stored tokens, or none when there is no token file.
Result<std::optional<AuthTokens>> read_token_file();
Result<> write_token_file(const std::string& access_token, const std::string& refresh_token);
Result<> delete_token_file();

}  // namespace vantrel::commands
