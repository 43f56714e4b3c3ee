#include "platform/windows/global_shortcuts.h"

#include <windows.h>

#include <vector>

#include "platform/windows/failure_text.h"
#include "platform/windows/handles.h"

namespace vantrel::platform::windows {
namespace {

constexpr wchar_t kClassName[] = L"VantrelGlobalShortcuts";
// An application's hot-key ids must lie in 0x0000-0xBFFF: ours count up from 1 in the order of
// registration (a handful of shortcuts), and WM_HOTKEY's id is mapped back to its shortcut.
constexpr int kFirstHotKeyId = 1;

class Win32GlobalShortcuts final : public GlobalShortcuts {
public:
    explicit Win32GlobalShortcuts(ShortcutListener listener) : listener_(std::move(listener)) {}

    ~Win32GlobalShortcuts() override {
        for (const auto& registration : registered_) UnregisterHotKey(window_.get(), registration.hotkey_id);
    }

    std::expected<void, std::string> open() {
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = &Win32GlobalShortcuts::procedure;
        info.hInstance = GetModuleHandleW(nullptr);
        info.lpszClassName = kClassName;
        if (RegisterClassExW(&info) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return std::unexpected("global shortcuts unavailable: " + last_failure_text());
        }
        window_.reset(CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
        if (!window_) return std::unexpected("global shortcuts unavailable: " + last_failure_text());
        SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return {};
    }

    std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) override {
        const char letter = key_letter(shortcut.key);
        if (letter == '\0' || (shortcut.modifiers & ~(MODIFIER_CONTROL | MODIFIER_SHIFT)) != 0) {
            return std::unexpected("HotKey not supported: " + describe(shortcut));
        }
        UINT modifiers = MOD_NOREPEAT;
        if ((shortcut.modifiers & MODIFIER_CONTROL) != 0) modifiers |= MOD_CONTROL;
        if ((shortcut.modifiers & MODIFIER_SHIFT) != 0) modifiers |= MOD_SHIFT;
        const int hotkey_id = kFirstHotKeyId + static_cast<int>(registered_.size());
        // The letter keys' virtual-key codes are their upper-case ASCII codes.
        if (!RegisterHotKey(window_.get(), hotkey_id, modifiers, static_cast<UINT>(letter))) {
            const DWORD code = GetLastError();
            if (code == ERROR_HOTKEY_ALREADY_REGISTERED) return std::unexpected("HotKey already registered: " + describe(shortcut));
            return std::unexpected("HotKey could not be registered: " + describe(shortcut) + ": " + failure_text(code));
        }
        registered_.push_back({hotkey_id, shortcut});
        return {};
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Win32GlobalShortcuts*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && message == WM_HOTKEY) {
            for (const auto& registration : self->registered_) {
                if (registration.hotkey_id != static_cast<int>(wparam)) continue;
                const Shortcut fired = registration.shortcut;
                self->listener_(fired, ShortcutState::Pressed);
                return 0;
            }
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    struct Registration {
        int hotkey_id;
        Shortcut shortcut;
    };

    ShortcutListener listener_;
    UniqueWindow window_;
    std::vector<Registration> registered_;
};

}  // namespace

std::expected<std::unique_ptr<GlobalShortcuts>, std::string> win32_global_shortcuts(ShortcutListener listener) {
    auto shortcuts = std::make_unique<Win32GlobalShortcuts>(std::move(listener));
    if (auto opened = shortcuts->open(); !opened) return std::unexpected(opened.error());
    return shortcuts;
}

}  // namespace vantrel::platform::windows
