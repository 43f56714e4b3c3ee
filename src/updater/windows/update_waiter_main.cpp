// The update waiter: started by the program with an inherited handle of the program's process
// and the installer's path; waits until the program has ended and its files are released, then
// starts the installer and ends.
//   vantrel-update-waiter.exe <process handle> "<installer path>"
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>

#include "platform/windows/handles.h"

using vantrel::platform::windows::LocalMemory;
using vantrel::platform::windows::UniqueHandle;

int main() {
    int argc = 0;
    const LocalMemory<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    if (argv == nullptr || argc != 3) return 2;
    const UniqueHandle program(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv.get()[1], nullptr, 10))));
    const std::wstring installer = argv.get()[2];

    if (WaitForSingleObject(program.get(), INFINITE) != WAIT_OBJECT_0) return 3;

    std::wstring application = installer;
    std::wstring command = L"\"" + installer + L"\"";
    if (installer.size() > 4 && _wcsicmp(installer.c_str() + installer.size() - 4, L".msi") == 0) {
        wchar_t system[MAX_PATH];
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return 4;
        application = std::wstring(system, length) + L"\\msiexec.exe";
        command = L"\"" + application + L"\" /i \"" + installer + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        return 5;
    }
    const UniqueHandle thread(started.hThread);
    const UniqueHandle process(started.hProcess);
    return 0;
}
