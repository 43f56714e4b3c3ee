#pragma once
// The web view's calls back into the program come later, through the message loop of the thread
// that made the objects, never from inside the call that asked for them (the SDK's threading
// model). The fake posts them here: a message-only window of that thread runs them in order when
// its loop dispatches, or when a test without a loop of its own settles them.
#include <windows.h>

#include <deque>
#include <functional>
#include <utility>

namespace vantrel::testing {

class FakeRuntimeLoop {
public:
    FakeRuntimeLoop() = default;
    FakeRuntimeLoop(const FakeRuntimeLoop&) = delete;
    FakeRuntimeLoop& operator=(const FakeRuntimeLoop&) = delete;
    ~FakeRuntimeLoop() {
        if (window_ != nullptr) {
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
    }

    // Runs `work` on a later turn of the calling thread's loop.
    void later(std::function<void()> work) {
        if (window_ == nullptr) make_window();
        pending_.push_back(std::move(work));
        PostMessageW(window_, kRun, 0, 0);
    }
    // Runs what is pending, and what that asks for in turn, without a loop of the test's own.
    void settle() {
        MSG message;
        while (!pending_.empty() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

private:
    static constexpr UINT kRun = WM_APP + 7;

    void make_window() {
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = &FakeRuntimeLoop::procedure;
        info.hInstance = GetModuleHandleW(nullptr);
        info.lpszClassName = L"VantrelFakeRuntimeLoop";
        RegisterClassExW(&info);
        window_ = CreateWindowExW(0, info.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, info.hInstance, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<FakeRuntimeLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message != kRun || self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
        if (!self->pending_.empty()) {
            auto work = std::move(self->pending_.front());
            self->pending_.pop_front();
            work();
        }
        return 0;
    }

    HWND window_ = nullptr;
    std::deque<std::function<void()>> pending_;
};

}  // namespace vantrel::testing
