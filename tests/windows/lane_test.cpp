#include <windows.h>

#include <gtest/gtest.h>

#include "state.h"

// The lane itself: a statically linked test that runs under Wine and reaches the core.
TEST(WindowsLane, RunsAsAWindowsProcessAndLinksTheCore) {
    EXPECT_NE(GetCurrentProcessId(), 0u);
    EXPECT_EQ(vantrel::IoError::from_os(5, "denied").text(), "denied (os error 5)");
}

TEST(WindowsLane, CreatesAWindowOnTheDisplay) {
    HWND window = CreateWindowExW(0, L"STATIC", L"lane", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(DestroyWindow(window));
}
