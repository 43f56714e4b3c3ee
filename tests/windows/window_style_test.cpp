#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics.h"
#include "platform/window_style.h"
#include "failure_shape.h"
#include "test_window.h"

namespace vantrel::platform::windows {
namespace {

using testing::TestWindowClass;

LONG_PTR ex_style(HWND window) { return GetWindowLongPtrW(window, GWL_EXSTYLE); }

TEST(ToolWindowStyle, AddsOnlyTheToolWindowBit) {
    const TestWindowClass window_class(L"VantrelStyleTest");
    ASSERT_TRUE(window_class.registered());
    for (const DWORD initial : {DWORD{0}, DWORD{WS_EX_TOPMOST | WS_EX_ACCEPTFILES | WS_EX_LAYERED},
                                DWORD{WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE}}) {
        SCOPED_TRACE(initial);
        const auto window = window_class.show(initial);
        ASSERT_TRUE(window);
        const LONG_PTR before = ex_style(window.get());

        add_tool_window_style(window.get());

        EXPECT_EQ(ex_style(window.get()), before | WS_EX_TOOLWINDOW);
    }
}

TEST(ToolWindowStyle, NullHandleIsIgnored) { add_tool_window_style(nullptr); }

class CaptureExclusion : public ::testing::Test {
protected:
    void SetUp() override {
        diag::set_sink([this](diag::Stream stream, std::string_view line) {
            if (stream == diag::Stream::Err) errors.emplace_back(line);
        });
    }
    void TearDown() override { diag::set_sink({}); }
    std::vector<std::string> errors;
};

TEST_F(CaptureExclusion, RefusalIsOneLoggedLineWithTheFailureText) {
    const TestWindowClass window_class(L"VantrelAffinityTest");
    HWND gone = window_class.show().get();  // destroyed again at the end of the statement
    ASSERT_NE(gone, nullptr);

    exclude_from_capture(gone);

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("[window] display affinity not set: ")) << errors[0];
    EXPECT_TRUE(testing::ends_with_failure_text(errors[0])) << errors[0];
}

TEST_F(CaptureExclusion, LiveWindowLogsAtMostOneLine) {
    // Windows accepts the affinity; Wine only stubs it. Either way the window goes on.
    const TestWindowClass window_class(L"VantrelAffinityTest");
    const auto window = window_class.show();
    ASSERT_TRUE(window);
    exclude_from_capture(window.get());
    EXPECT_LE(errors.size(), 1u);
    EXPECT_TRUE(IsWindow(window.get()));
}

}  // namespace
}  // namespace vantrel::platform::windows
