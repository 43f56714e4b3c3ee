#pragma once
// Key presses as the keyboard would make them, for tests of global shortcuts.
#include <windows.h>

#include <vector>

namespace vantrel::platform::windows::testing {

// Ctrl+Shift+<key> pressed and released once.
inline void press_ctrl_shift(WORD key) {
    std::vector<INPUT> inputs;
    for (const WORD down : {WORD(VK_CONTROL), WORD(VK_SHIFT), key}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = down;
        inputs.push_back(input);
    }
    for (const WORD up : {key, WORD(VK_SHIFT), WORD(VK_CONTROL)}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = up;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace vantrel::platform::windows::testing
