#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/windows/console_hiding.h"
#include "test_window.h"

namespace vantrel::platform::windows {
namespace {

using testing::pump_messages;
using testing::TestWindowClass;

void show_event(HWND window) { on_window_shown(nullptr, EVENT_OBJECT_SHOW, window, OBJID_WINDOW, CHILDID_SELF, 0, 0); }

TEST(OnWindowShown, HidesOnlyWindowsOfTheConsoleClass) {
    const std::wstring console = L"ConsoleWindowClass";
    const struct {
        const char* name;
        std::wstring class_name;
        bool hidden;
    } cases[] = {
        {"console class", console, true},
        {"other class", L"VantrelOverlay", false},
        {"other case", L"consolewindowclass", false},
        {"longer name", console + L"2", false},
        {"64 units starting with the console class", console + std::wstring(64 - console.size(), L'x'), false},
        {"far longer than the buffer", console + std::wstring(200, L'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestWindowClass window_class(c.class_name);
        ASSERT_TRUE(window_class.registered());
        const auto window = window_class.show();
        ASSERT_TRUE(window);
        ASSERT_TRUE(IsWindowVisible(window.get()));

        show_event(window.get());

        EXPECT_EQ(!IsWindowVisible(window.get()), c.hidden);
    }
}

TEST(OnWindowShown, LooksOnlyAtTheWindowHandle) {
    const TestWindowClass window_class(L"ConsoleWindowClass");
    ASSERT_TRUE(window_class.registered());
    // Any event, object and child that names a console window hides it.
    const struct {
        const char* name;
        DWORD event;
        LONG object;
        LONG child;
    } cases[] = {
        {"client object", EVENT_OBJECT_SHOW, OBJID_CLIENT, CHILDID_SELF},
        {"child element", EVENT_OBJECT_SHOW, OBJID_WINDOW, 3},
        {"other event", EVENT_OBJECT_HIDE, OBJID_WINDOW, CHILDID_SELF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto window = window_class.show();
        ASSERT_TRUE(window && IsWindowVisible(window.get()));
        on_window_shown(nullptr, c.event, window.get(), c.object, c.child, 0, 0);
        EXPECT_FALSE(IsWindowVisible(window.get()));
    }

    // An event without a window, or for one that is gone, leaves the visible console window be.
    const auto visible = window_class.show();
    ASSERT_TRUE(visible);
    HWND gone = window_class.show().get();
    show_event(nullptr);
    show_event(gone);
    EXPECT_TRUE(IsWindowVisible(visible.get()));
}

// A fake device creation that records what it was asked for and fails like a machine without a
// hardware Direct3D 11 device.
struct DeviceRequest {
    int calls = 0;
    IDXGIAdapter* adapter = reinterpret_cast<IDXGIAdapter*>(1);
    D3D_DRIVER_TYPE driver = D3D_DRIVER_TYPE_UNKNOWN;
    HMODULE software = reinterpret_cast<HMODULE>(1);
    UINT flags = 0;
    const D3D_FEATURE_LEVEL* levels = reinterpret_cast<const D3D_FEATURE_LEVEL*>(1);
    UINT level_count = 99;
    UINT sdk = 0;
    bool wants_device = false;
    bool wants_level = true;
    bool wants_context = true;
};
DeviceRequest request;

HRESULT WINAPI failing_device(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver, HMODULE software, UINT flags,
                              const D3D_FEATURE_LEVEL* levels, UINT level_count, UINT sdk, ID3D11Device** device,
                              D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
    request = {request.calls + 1, adapter, driver,          software,          flags,            levels,
               level_count,      sdk,     device != nullptr, level != nullptr, context != nullptr};
    return DXGI_ERROR_UNSUPPORTED;
}

TEST(HideConsoleWindows, FailingDeviceIsPassedOverAndTheFactoryStillRuns) {
    request = {};
    const WarmUpSteps steps = hide_console_windows(&failing_device);

    EXPECT_EQ(request.calls, 1);
    EXPECT_FALSE(steps.device);
    EXPECT_TRUE(steps.factory);
    EXPECT_TRUE(steps.screen_dc);
    EXPECT_TRUE(steps.hook_installed);

    // Default adapter, hardware driver, BGRA support, the runtime's feature levels, the device only.
    EXPECT_EQ(request.adapter, nullptr);
    EXPECT_EQ(request.driver, D3D_DRIVER_TYPE_HARDWARE);
    EXPECT_EQ(request.software, nullptr);
    EXPECT_EQ(request.flags, 0x20u);
    EXPECT_EQ(request.levels, nullptr);
    EXPECT_EQ(request.level_count, 0u);
    EXPECT_EQ(request.sdk, 7u);
    EXPECT_TRUE(request.wants_device);
    EXPECT_FALSE(request.wants_level);
    EXPECT_FALSE(request.wants_context);
}

TEST(HideConsoleWindows, WithTheSystemDeviceDetachesTheConsoleHooksAndWarmsUp) {
    // A console of this process's own, so that there is one to leave.
    AllocConsole();
    const WarmUpSteps steps = hide_console_windows(&D3D11CreateDevice);
    EXPECT_EQ(GetConsoleWindow(), nullptr);
    EXPECT_TRUE(steps.hook_installed);
    EXPECT_TRUE(steps.screen_dc);
    EXPECT_TRUE(steps.factory);
    // Whether Wine's Direct3D gives a hardware device depends on the display; either answer is fine.
}

TEST(HideConsoleWindows, HookHidesConsoleWindowsShownLater) {
    hide_console_windows(&failing_device);
    const TestWindowClass console_class(L"ConsoleWindowClass");
    const TestWindowClass other_class(L"VantrelOverlay");
    const auto console = console_class.show();
    const auto other = other_class.show();
    ASSERT_TRUE(console && other);

    // Wine does not raise the show event itself, so it is raised the way accessibility code does.
    NotifyWinEvent(EVENT_OBJECT_SHOW, console.get(), OBJID_WINDOW, CHILDID_SELF);
    NotifyWinEvent(EVENT_OBJECT_SHOW, other.get(), OBJID_WINDOW, CHILDID_SELF);
    pump_messages();

    EXPECT_FALSE(IsWindowVisible(console.get()));
    EXPECT_TRUE(IsWindowVisible(other.get()));
}

}  // namespace
}  // namespace vantrel::platform::windows
