#include "platform/files.h"

#include <windows.h>

#include "platform/os_error.h"
#include "platform/windows/handles.h"

namespace vantrel::platform {
namespace {

std::unexpected<IoError> os_failure(DWORD code = GetLastError()) {
    return std::unexpected(io_error_from_os(static_cast<int>(code)));
}

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::expected<void, IoError> make_folder(const std::filesystem::path& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        if (is_folder(folder)) return {};
        return os_failure(code);
    }
    if (code != ERROR_PATH_NOT_FOUND || !folder.has_parent_path() || folder.parent_path() == folder) return os_failure(code);
    if (auto parent = make_folder(folder.parent_path()); !parent) return parent;
    if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return {};
    return os_failure();
}

}  // namespace

std::expected<std::optional<Bytes>, IoError> read_file_if_present(const std::filesystem::path& file) {
    // Shared for delete too, so that a save can move its new file over this one while it is read.
    const HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (is_missing(code)) return std::nullopt;
        return os_failure(code);
    }
    const windows::UniqueFile handle(opened);
    Bytes content;
    std::uint8_t chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle.get(), chunk, sizeof chunk, &got, nullptr)) return os_failure();
        if (got == 0) break;
        content.insert(content.end(), chunk, chunk + got);
    }
    return content;
}

// New folders inherit the access rules of the user's profile folder, which admit only that user
// (and the system): there is no mode to set.
std::expected<void, IoError> create_private_folder(const std::filesystem::path& folder) { return make_folder(folder); }

std::expected<void, IoError> remove_file_if_present(const std::filesystem::path& file) {
    if (DeleteFileW(file.c_str())) return {};
    const DWORD code = GetLastError();
    if (is_missing(code)) return {};
    return os_failure(code);
}

}  // namespace vantrel::platform
