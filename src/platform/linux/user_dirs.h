#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace vantrel::platform::linux_desktop {

// The Downloads folder that a user-dirs.dirs text names (its XDG_DOWNLOAD_DIR line), with
// "$HOME" resolved against `home`; none when the text names none. Only values that start with
// "$HOME" or "/" count, as xdg-user-dirs writes and reads them.
std::optional<std::filesystem::path> download_dir_in_user_dirs(std::string_view text, const std::filesystem::path& home);

}  // namespace vantrel::platform::linux_desktop
