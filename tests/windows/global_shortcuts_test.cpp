#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/global_shortcuts.h"
#include "key_presses.h"
#include "test_window.h"

namespace vantrel::platform::windows {
namespace {

using testing::press_ctrl_shift;
using testing::pump_messages;

const Shortcut kCtrlShiftG = Shortcut::of(MODIFIER_CONTROL | MODIFIER_SHIFT, letter_key('G'));

TEST(GlobalShortcuts, APressReachesTheListenerAndASecondRegistrationIsRefused) {
    std::vector<std::pair<Shortcut, ShortcutState>> fired;
    auto shortcuts = win32_global_shortcuts([&](const Shortcut& shortcut, ShortcutState state) {
        fired.emplace_back(shortcut, state);
    });
    ASSERT_TRUE(shortcuts) << shortcuts.error();
    ASSERT_TRUE((*shortcuts)->register_shortcut(kCtrlShiftG));

    auto other = win32_global_shortcuts({});
    ASSERT_TRUE(other);
    const auto again = (*other)->register_shortcut(kCtrlShiftG);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "HotKey already registered: Ctrl+Shift+G");
    EXPECT_EQ((*other)->register_shortcut(Shortcut::of(MODIFIER_CONTROL, 7)).error(), "HotKey not supported: Ctrl+key 7");

    press_ctrl_shift('G');
    pump_messages();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, kCtrlShiftG);
    EXPECT_EQ(fired[0].first.id, 0x02080019u);
    EXPECT_EQ(fired[0].second, ShortcutState::Pressed);

    // Once the first facility is gone the combination is free again.
    shortcuts->reset();
    EXPECT_TRUE((*other)->register_shortcut(kCtrlShiftG));
}

// Every id an application may give RegisterHotKey, as WM_HOTKEY would report it: each registered
// shortcut answers to exactly one of them, and the id made from its keys (outside the range) to none.
TEST(GlobalShortcuts, HotKeyIdsLieInTheApplicationRangeAndMapBackToTheirShortcuts) {
    const Shortcut ctrl_shift_l = Shortcut::of(MODIFIER_CONTROL | MODIFIER_SHIFT, letter_key('L'));
    std::vector<Shortcut> fired;
    auto shortcuts = win32_global_shortcuts([&](const Shortcut& shortcut, ShortcutState) { fired.push_back(shortcut); });
    ASSERT_TRUE(shortcuts) << shortcuts.error();
    ASSERT_TRUE((*shortcuts)->register_shortcut(kCtrlShiftG));
    ASSERT_TRUE((*shortcuts)->register_shortcut(ctrl_shift_l));
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"VantrelGlobalShortcuts", nullptr);
    ASSERT_NE(window, nullptr);

    SendMessageW(window, WM_HOTKEY, kCtrlShiftG.id, 0);
    EXPECT_TRUE(fired.empty());
    for (WPARAM id = 0; id <= 0xBFFF; ++id) SendMessageW(window, WM_HOTKEY, id, 0);
    EXPECT_EQ(fired, (std::vector<Shortcut>{kCtrlShiftG, ctrl_shift_l}));
}

}  // namespace
}  // namespace vantrel::platform::windows
