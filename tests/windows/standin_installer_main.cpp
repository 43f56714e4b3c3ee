// A stand-in for a release's installer. It checks whether the program's files are released by
// opening, for exclusive writing, the file the program under test holds open the same way, and
// writes what it found to the result file. Both paths come through the environment, which the
// program and the update waiter hand down.
#include <windows.h>

#include <string>

int main() {
    wchar_t lock[MAX_PATH];
    wchar_t result[MAX_PATH];
    if (GetEnvironmentVariableW(L"VANTREL_STANDIN_LOCK", lock, MAX_PATH) == 0 ||
        GetEnvironmentVariableW(L"VANTREL_STANDIN_RESULT", result, MAX_PATH) == 0) {
        return 2;
    }
    HANDLE held = CreateFileW(lock, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::string verdict = held != INVALID_HANDLE_VALUE ? "released" : "held";
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    HANDLE out = CreateFileW(result, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(out, verdict.data(), static_cast<DWORD>(verdict.size()), &written, nullptr);
    CloseHandle(out);
    return 0;
}
