#include "shell/webview2/host_window.h"

#include <dwmapi.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <memory>

#include "platform/windows/text.h"

namespace vantrel::shell::webview2 {
namespace {

// Logical pixels of the configuration to the system's physical pixels, in the range a window
// can take.
int physical(double logical, UINT dpi) {
    if (!std::isfinite(logical)) return 1;
    return static_cast<int>(std::clamp(std::round(logical * dpi / 96.0), 1.0, 32767.0));
}

ATOM host_window_class() {
    static const ATOM atom = [] {
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = DefWindowProcW;  // each window installs its own once it exists
        info.hInstance = GetModuleHandleW(nullptr);
        info.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // No background brush: the window paints its own background (WM_ERASEBKGND).
        info.lpszClassName = kHostWindowClass;
        return RegisterClassExW(&info);
    }();
    return atom;
}

// The system composes the window with the alpha of its pixels: blur-behind over an empty region
// blurs nothing and keeps the alpha, so black with alpha 0 is clear. (A layered window would show
// no child window such as the web view's, and a composition-hosted view would need every input
// forwarded by hand.)
void compose_with_alpha(HWND window) {
    const std::unique_ptr<std::remove_pointer_t<HRGN>, decltype(&DeleteObject)> nowhere(CreateRectRgn(0, 0, -1, -1), &DeleteObject);
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = TRUE;
    blur.hRgnBlur = nowhere.get();
    DwmEnableBlurBehindWindow(window, &blur);
}

// A length in physical pixels at the scale of `from` dpi, at the scale of `to`.
LONG rescaled(LONG pixels, UINT from, UINT to) { return from == 0 ? pixels : static_cast<LONG>(std::lround(pixels * double(to) / from)); }

}  // namespace

WindowStyles styles_for(const WindowConfig& config) {
    WindowStyles styles;
    if (config.decorations) {
        styles.style = WS_OVERLAPPEDWINDOW;
        if (!config.resizable) styles.style &= ~static_cast<DWORD>(WS_THICKFRAME);
        if (!config.maximizable || !config.resizable) styles.style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
        if (!config.minimizable) styles.style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    } else {
        styles.style = WS_POPUP;
    }
    styles.style |= WS_CLIPCHILDREN;
    if (config.always_on_top) styles.ex_style |= WS_EX_TOPMOST;
    if (!config.focusable) styles.ex_style |= WS_EX_NOACTIVATE;
    return styles;
}

HostWindow::HostWindow(const WindowConfig& config) : visible_(config.visible), focus_(config.focus), dpi_(GetDpiForSystem()) {
    const UINT dpi = dpi_;
    const int width = physical(config.width, dpi);
    const int height = physical(config.height, dpi);
    min_size_ = {config.min_width ? physical(*config.min_width, dpi) : 0, config.min_height ? physical(*config.min_height, dpi) : 0};
    min_track_size_ = min_size_;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (config.center) {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        x = work.left + (work.right - work.left - width) / 2;
        y = work.top + (work.bottom - work.top - height) / 2;
    }
    if (host_window_class() == 0) return;
    const WindowStyles styles = styles_for(config);
    const std::wstring title = platform::windows::to_wide(config.title);
    window_.reset(CreateWindowExW(styles.ex_style, kHostWindowClass, title.c_str(), styles.style, x, y, width, height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!window_) return;
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindow::procedure));
    if (config.transparent) compose_with_alpha(window_.get());
}

void HostWindow::show_as_configured() const {
    if (!window_ || !visible_) return;
    ShowWindow(window_.get(), focus_ ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (focus_) SetForegroundWindow(window_.get());
}

void HostWindow::set_icon(SharedIcon icon) {
    if (!window_) return;
    icon_ = std::move(icon);
    // One image for both: the system scales it for the small places.
    const auto handle = reinterpret_cast<LPARAM>(icon_.get());
    SendMessageW(window_.get(), WM_SETICON, ICON_BIG, handle);
    SendMessageW(window_.get(), WM_SETICON, ICON_SMALL, handle);
}

void HostWindow::set_min_size(POINT size) {
    min_size_ = {std::max(size.x, LONG{0}), std::max(size.y, LONG{0})};
    min_track_size_ = min_size_;
}

void HostWindow::set_outer_size(POINT size) {
    if (!window_) return;
    const bool meets_minimum = size.x >= min_size_.x && size.y >= min_size_.y;
    min_track_size_ = meets_minimum ? min_size_ : POINT{std::min(size.x, min_size_.x), std::min(size.y, min_size_.y)};
    SetWindowPos(window_.get(), nullptr, 0, 0, std::max(size.x, LONG{1}), std::max(size.y, LONG{1}),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void HostWindow::emit(WindowEventKind kind, bool focused) const {
    if (event_) event_({kind, focused});
}

void HostWindow::on_dpi_changed(HWND window, UINT dpi, const RECT& suggested) {
    // The minimum is in physical pixels of the old scale.
    min_size_ = {rescaled(min_size_.x, dpi_, dpi), rescaled(min_size_.y, dpi_, dpi)};
    min_track_size_ = {rescaled(min_track_size_.x, dpi_, dpi), rescaled(min_track_size_.y, dpi_, dpi)};
    dpi_ = dpi;
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left, suggested.bottom - suggested.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    emit(WindowEventKind::ScaleFactorChanged);
}

LRESULT CALLBACK HostWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_DESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (self != nullptr) {
            self->emit(WindowEventKind::Destroyed);
            (void)self->window_.release();
        }
        return 0;
    }
    return self != nullptr ? self->handle(window, message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
}

LRESULT HostWindow::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize.x = std::max(limits->ptMinTrackSize.x, min_track_size_.x);
            limits->ptMinTrackSize.y = std::max(limits->ptMinTrackSize.y, min_track_size_.y);
            return 0;
        }
        case WM_ERASEBKGND: {
            // Black is alpha 0 to the composition: clear where the web view is, and before it is.
            RECT client{};
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wparam), &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            return 1;
        }
        case WM_SIZE:
            // A minimised window's view is hidden (its page is throttled), not sized to nothing.
            if (wparam == SIZE_MINIMIZED) {
                minimised_ = true;
                if (content_.shown) content_.shown(false);
            } else {
                if (content_.resized) {
                    RECT client{};
                    GetClientRect(window, &client);
                    content_.resized(client);
                }
                if (minimised_ && content_.shown) content_.shown(true);
                minimised_ = false;
            }
            emit(WindowEventKind::Resized);
            return 0;
        case WM_SHOWWINDOW:
            if (content_.shown) content_.shown(wparam != FALSE);
            return DefWindowProcW(window, message, wparam, lparam);
        case WM_MOVE:
            if (content_.moved) content_.moved();
            emit(WindowEventKind::Moved);
            return 0;
        case WM_SETFOCUS:
            if (content_.focused) content_.focused();
            return 0;
        case WM_ACTIVATE: {
            const bool active = LOWORD(wparam) != WA_INACTIVE;
            emit(WindowEventKind::Focused, active);
            // The default gives the window the focus, which hands it on; where it did not, the
            // page still takes the keyboard.
            const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
            const HWND focus = GetFocus();
            if (active && HIWORD(wparam) == 0 && (focus == nullptr || (focus != window && !IsChild(window, focus))) && content_.focused) {
                content_.focused();
            }
            return result;
        }
        case WM_DPICHANGED:
            on_dpi_changed(window, HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_SETTINGCHANGE:
            // The light or dark setting of apps.
            if (lparam != 0 && std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
                emit(WindowEventKind::ThemeChanged);
            }
            return DefWindowProcW(window, message, wparam, lparam);
        case WM_THEMECHANGED:
            emit(WindowEventKind::ThemeChanged);
            return DefWindowProcW(window, message, wparam, lparam);
        case WM_CLOSE:
            emit(WindowEventKind::CloseRequested);
            return DefWindowProcW(window, message, wparam, lparam);
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace vantrel::shell::webview2
