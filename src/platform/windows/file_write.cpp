#include "platform/file_write.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <type_traits>

#include "platform/os_error.h"
#include "platform/windows/handles.h"

namespace vantrel::platform {
namespace {

std::wstring temporary_name() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    wchar_t name[40];
    std::swprintf(name, 40, L".vantrel-%016llx.tmp", static_cast<unsigned long long>(generator()));
    return name;
}

bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows refuses to replace a file while another handle has it open, even one that shares
// deletion (a reader of the token file, a virus scanner). Such handles are short-lived: try again
// for a while before giving up.
bool move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    constexpr int ATTEMPTS = 40;
    constexpr DWORD PAUSE_MS = 25;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD code = GetLastError();
        const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
        if (!held || attempt == ATTEMPTS || is_folder(to)) {
            SetLastError(code);
            return false;
        }
        Sleep(PAUSE_MS);
    }
}

}  // namespace

std::expected<void, IoError> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                                  FileAccess) {
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
    std::filesystem::path temporary;
    HANDLE opened = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && opened == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder / temporary_name();
        opened = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return std::unexpected(io_error_from_os(static_cast<int>(GetLastError())));
        }
    }
    if (opened == INVALID_HANDLE_VALUE) return std::unexpected(io_error_from_os(ERROR_FILE_EXISTS));
    windows::UniqueFile file(opened);
    const auto discard = [&](DWORD code) {
        file.reset();
        DeleteFileW(temporary.c_str());
        return std::unexpected(io_error_from_os(static_cast<int>(code)));
    };
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return discard(GetLastError());
        bytes.remove_prefix(written);
    }
    if (!FlushFileBuffers(file.get())) return discard(GetLastError());
    file.reset();
    if (!move_over(temporary, target)) {
        const DWORD code = GetLastError();
        DeleteFileW(temporary.c_str());
        return std::unexpected(io_error_from_os(static_cast<int>(code)));
    }
    return {};
}

}  // namespace vantrel::platform
