#include "platform/windows/global_shortcuts.h"

#include <windows.h>

#include <vector>

#include "platform/windows/failure_text.h"
#include "platform/windows/handles.h"

namespace vantrel::platform::windows {
namespace {

constexpr wchar_t kClassName[] = L"VantrelGlobalShortcuts";

class Win32GlobalShortcuts final : public GlobalShortcuts {
public:
    explicit Win32GlobalShortcuts(ShortcutListener listener) : listener_(std::move(listener)) {}

    ~Win32GlobalShortcuts() override {
        for (const auto& shortcut : registered_) UnregisterHotKey(window_.get(), static_cast<int>(shortcut.id));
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
        // The letter keys' virtual-key codes are their upper-case ASCII codes.
        if (!RegisterHotKey(window_.get(), static_cast<int>(shortcut.id), modifiers, static_cast<UINT>(letter))) {
            const DWORD code = GetLastError();
            if (code == ERROR_HOTKEY_ALREADY_REGISTERED) return std::unexpected("HotKey already registered: " + describe(shortcut));
            return std::unexpected("HotKey could not be registered: " + describe(shortcut) + ": " + failure_text(code));
        }
        registered_.push_back(shortcut);
        return {};
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Win32GlobalShortcuts*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && message == WM_HOTKEY) {
            for (const auto& shortcut : self->registered_) {
                if (shortcut.id != static_cast<std::uint32_t>(wparam)) continue;
                const Shortcut fired = shortcut;
                self->listener_(fired, ShortcutState::Pressed);
                return 0;
            }
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    ShortcutListener listener_;
    UniqueWindow window_;
    std::vector<Shortcut> registered_;
};

}  // namespace

std::expected<std::unique_ptr<GlobalShortcuts>, std::string> win32_global_shortcuts(ShortcutListener listener) {
    auto shortcuts = std::make_unique<Win32GlobalShortcuts>(std::move(listener));
    if (auto opened = shortcuts->open(); !opened) return std::unexpected(opened.error());
    return shortcuts;
}

}  // namespace vantrel::platform::windows
