#pragma once
// Real top-level windows of a class registered under a chosen name, for tests that look at
// styles, visibility and class names.
#include <windows.h>

#include <string>

#include "platform/windows/handles.h"

namespace vantrel::platform::windows::testing {

class TestWindowClass {
public:
    explicit TestWindowClass(std::wstring name) : name_(std::move(name)) {
        WNDCLASSW info{};
        info.lpfnWndProc = DefWindowProcW;
        info.hInstance = GetModuleHandleW(nullptr);
        info.lpszClassName = name_.c_str();
        registered_ = RegisterClassW(&info) != 0;
    }
    ~TestWindowClass() {
        if (registered_) UnregisterClassW(name_.c_str(), GetModuleHandleW(nullptr));
    }
    TestWindowClass(const TestWindowClass&) = delete;
    TestWindowClass& operator=(const TestWindowClass&) = delete;

    [[nodiscard]] bool registered() const { return registered_; }

    // A shown popup window of this class.
    [[nodiscard]] UniqueWindow show(DWORD ex_style = 0) const {
        HWND window = CreateWindowExW(ex_style, name_.c_str(), L"test", WS_POPUP, 10, 10, 50, 50, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        if (window != nullptr) ShowWindow(window, SW_SHOWNOACTIVATE);
        return UniqueWindow(window);
    }

private:
    std::wstring name_;
    bool registered_ = false;
};

// Lets the thread's message dispatch run, which is where out-of-context hooks are called.
inline void pump_messages() {
    for (int round = 0; round < 20; ++round) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    }
}

}  // namespace vantrel::platform::windows::testing
