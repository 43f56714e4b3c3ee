#pragma once
// This test program started again as a child that runs one chosen test, for tests that need a
// second process: a later start of the program, or another program holding something. What the
// child runs lives in the suite AsChild, which the lane does not run on its own.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/windows/handles.h"

namespace vantrel::platform::windows::testing {

// The environment variable that tells a child test it was started as one, and carries what it
// needs to know from its parent.
inline constexpr wchar_t kChildVariable[] = L"VANTREL_CHILD_UNDER_TEST";

class ChildProcess {
public:
    // Runs the test `test` of this program (or of `program`, a copy of it) with `arguments` after
    // the filter, in `folder` (the parent's when empty), with kChildVariable set to `value`.
    ChildProcess(std::wstring_view test, std::wstring_view arguments, const std::wstring& value,
                 const std::wstring& folder = {}, std::wstring program = {}) {
        if (program.empty()) {
            wchar_t own[MAX_PATH];
            GetModuleFileNameW(nullptr, own, MAX_PATH);
            program = own;
        }
        std::wstring command = L"\"" + program + L"\" --gtest_filter=" + std::wstring(test);
        if (!arguments.empty()) command += L" " + std::wstring(arguments);
        SetEnvironmentVariableW(kChildVariable, value.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
            CloseHandle(started.hThread);
            process_.reset(started.hProcess);
        }
        SetEnvironmentVariableW(kChildVariable, nullptr);
    }
    // A child that has not ended by now would outlive the test that needs it.
    ~ChildProcess() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 1001);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] bool started() const { return process_ != nullptr; }
    [[nodiscard]] HANDLE handle() const { return process_.get(); }

    // Waits for the child to end while this thread keeps dispatching its messages, so windows of
    // this process go on answering the child. Answers its exit code, or 1000 when it did not start
    // or end in time.
    DWORD wait() {
        if (!process_) return 1000;
        const HANDLE process = process_.get();
        while (MsgWaitForMultipleObjects(1, &process, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
        DWORD code = 1000;
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
        return code;
    }

private:
    UniqueHandle process_;
};

// What a child test's parent put into kChildVariable; empty in a normal run.
inline std::wstring child_value() {
    wchar_t value[512];
    const DWORD length = GetEnvironmentVariableW(kChildVariable, value, 512);
    return length > 0 && length < 512 ? std::wstring(value, length) : std::wstring();
}

}  // namespace vantrel::platform::windows::testing
