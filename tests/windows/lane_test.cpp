#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "state.h"

// The lane itself: a statically linked test that runs under Wine and reaches the core.
TEST(WindowsLane, RunsAsAStaticallyLinkedWindowsProgramAndLinksTheCore) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_TRUE(std::wstring(path, length).ends_with(L"\\lane_test.exe"));
    EXPECT_NE(GetModuleHandleW(L"kernel32.dll"), nullptr);
    // The toolchain's run-time libraries are linked in: no test needs their DLLs on Wine's path.
    for (const wchar_t* runtime : {L"libstdc++-6.dll", L"libgcc_s_seh-1.dll", L"libwinpthread-1.dll"}) {
        EXPECT_EQ(GetModuleHandleW(runtime), nullptr) << std::string(runtime, runtime + wcslen(runtime));
    }
    EXPECT_EQ(vantrel::IoError::from_os(5, "denied").text(), "denied (os error 5)");
}

TEST(WindowsLane, CreatesAWindowOnTheDisplay) {
    HWND window = CreateWindowExW(0, L"STATIC", L"lane", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(DestroyWindow(window));
}
