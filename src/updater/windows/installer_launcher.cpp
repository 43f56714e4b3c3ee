#include "updater/windows/installer_launcher.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/failure_text.h"
#include "platform/windows/handles.h"

namespace vantrel::updater {
namespace {

namespace fs = std::filesystem;
using platform::windows::last_failure_text;
using platform::windows::UniqueHandle;

// ".exe" for a program (the "MZ" head), ".msi" for a Windows Installer database (an OLE
// compound file); nothing for anything else.
const wchar_t* installer_extension(std::span<const std::uint8_t> package) {
    static constexpr std::uint8_t compound_file[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (package.size() > 64 && package[0] == 'M' && package[1] == 'Z') return L".exe";
    if (package.size() > 512 && std::equal(std::begin(compound_file), std::end(compound_file), package.begin())) return L".msi";
    return nullptr;
}

shell::ShellResult<fs::path> fresh_folder(const fs::path& root) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        auto folder = root / (L"vantrel-update-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt));
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return shell::shell_error("cannot make a folder for the installer: " + last_failure_text());
    }
    return shell::shell_error("cannot make a folder for the installer");
}

shell::ShellResult<void> write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return shell::shell_error("cannot write the installer: " + last_failure_text());
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
            return shell::shell_error("cannot write the installer: " + last_failure_text());
        }
        bytes = bytes.subspan(written);
    }
    if (!FlushFileBuffers(file.get())) return shell::shell_error("cannot write the installer: " + last_failure_text());
    return {};
}

// Starts the waiter with an inheritable handle of this process, the only handle it inherits.
shell::ShellResult<void> start_waiter(const fs::path& waiter, const fs::path& installer) {
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &own, SYNCHRONIZE, TRUE, 0)) {
        return shell::shell_error("cannot hand this process to the update waiter: " + last_failure_text());
    }
    UniqueHandle inherited(own);

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::uint8_t> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        return shell::shell_error("cannot start the update waiter: " + last_failure_text());
    }
    struct AttributeListRelease {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeListRelease() { DeleteProcThreadAttributeList(list); }
    } release{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, static_cast<void*>(&own), sizeof own,
                                   nullptr, nullptr)) {
        return shell::shell_error("cannot start the update waiter: " + last_failure_text());
    }

    // Both paths are of this program's making: a folder it created and fixed file names, which
    // hold no quotes.
    std::wstring command = L"\"" + waiter.wstring() + L"\" " + std::to_wstring(reinterpret_cast<std::uintptr_t>(own)) +
                           L" \"" + installer.wstring() + L"\"";
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(waiter.c_str(), command.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW,
                        nullptr, installer.parent_path().c_str(), &startup.StartupInfo, &started)) {
        return shell::shell_error("cannot start the update waiter: " + last_failure_text());
    }
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    return {};
}

}  // namespace

shell::ShellResult<void> InstallerLauncher::install(std::span<const std::uint8_t> package) {
    const wchar_t* extension = installer_extension(package);
    if (extension == nullptr) return shell::shell_error("the package is not a Windows installer");
    auto folder = fresh_folder(work_root_);
    if (!folder) return std::unexpected(folder.error());
    const auto installer = *folder / (std::wstring(L"vantrel-setup") + extension);
    if (auto written = write_new_file(installer, package); !written) return written;
    // The waiter runs from the update's folder, so that the installer may replace the original.
    const auto waiter = *folder / UPDATE_WAITER_NAME;
    if (!CopyFileW(waiter_.c_str(), waiter.c_str(), TRUE)) return shell::shell_error("cannot copy the update waiter: " + last_failure_text());
    return start_waiter(waiter, installer);
}

}  // namespace vantrel::updater
