#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/user_dirs.h"

namespace vantrel::platform {
namespace linux_desktop {

std::optional<std::filesystem::path> download_dir_in_user_dirs(std::string_view text, const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const auto skip_blanks = [&] {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        };
        skip_blanks();
        if (!line.starts_with("XDG_DOWNLOAD_DIR")) continue;
        line.remove_prefix(16);
        skip_blanks();
        if (!line.starts_with('=')) continue;
        line.remove_prefix(1);
        skip_blanks();
        if (!line.starts_with('"')) continue;
        line.remove_prefix(1);
        bool relative = false;
        if (line.starts_with("$HOME")) {
            line.remove_prefix(5);
            relative = true;
        } else if (!line.starts_with('/')) {
            continue;
        }
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') {
                closed = true;
                break;
            }
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value.push_back(line[i]);
        }
        if (!closed) continue;
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        if (relative) {
            while (!value.empty() && value.front() == '/') value.erase(0, 1);
            found = value.empty() ? home : home / value;
        } else {
            found = std::filesystem::path(value);
        }
    }
    return found;
}

}  // namespace linux_desktop

namespace {

std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return {};
}

}  // namespace

// The roaming application-data folder's counterpart: the user's data folder of the XDG base
// directories.
std::optional<std::filesystem::path> roaming_app_data_dir() {
    if (const char* value = std::getenv("XDG_DATA_HOME"); value != nullptr && value[0] == '/') return std::filesystem::path(value);
    const auto home = home_dir();
    if (home.empty()) return std::nullopt;
    return home / ".local" / "share";
}

std::optional<std::filesystem::path> downloads_dir() {
    const auto home = home_dir();
    std::filesystem::path config;
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr && value[0] == '/') {
        config = value;
    } else if (!home.empty()) {
        config = home / ".config";
    } else {
        return std::nullopt;
    }
    std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return linux_desktop::download_dir_in_user_dirs(text.str(), home);
}

}  // namespace vantrel::platform
