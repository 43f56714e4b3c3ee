#pragma once
// The GDI fall-back: the primary screen's picture copied from the screen's device context.
#include <windows.h>

#include <string_view>

#include "screen/frame.h"
#include "state.h"

namespace vantrel::platform::windows {

// The GDI calls the grabber makes, so tests can make one of them fail and watch what is released.
struct GdiCalls {
    HDC(WINAPI* get_dc)(HWND) = &GetDC;
    int(WINAPI* release_dc)(HWND, HDC) = &ReleaseDC;
    int(WINAPI* get_system_metrics)(int) = &GetSystemMetrics;
    HDC(WINAPI* create_compatible_dc)(HDC) = &CreateCompatibleDC;
    HBITMAP(WINAPI* create_compatible_bitmap)(HDC, int, int) = &CreateCompatibleBitmap;
    HGDIOBJ(WINAPI* select_object)(HDC, HGDIOBJ) = &SelectObject;
    BOOL(WINAPI* delete_object)(HGDIOBJ) = &DeleteObject;
    BOOL(WINAPI* delete_dc)(HDC) = &DeleteDC;
    BOOL(WINAPI* bit_blt)(HDC, int, int, int, int, HDC, int, int, DWORD) = &BitBlt;
    int(WINAPI* get_di_bits)(HDC, HBITMAP, UINT, UINT, LPVOID, LPBITMAPINFO, UINT) = &GetDIBits;
};

// Everything one GDI capture holds. release_gdi_capture gives back each valid handle (neither
// null nor all bits set) in this order: the displaced object back into the memory device
// context, the bitmap, the memory device context, the screen device context.
struct GdiCaptureGuard {
    const GdiCalls* calls = nullptr;
    HDC screen = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ displaced = nullptr;

    GdiCaptureGuard() = default;
    GdiCaptureGuard(const GdiCaptureGuard&) = delete;
    GdiCaptureGuard& operator=(const GdiCaptureGuard&) = delete;
    ~GdiCaptureGuard();
};
void release_gdi_capture(GdiCaptureGuard& guard) noexcept;

// Blits the whole screen (SM_CXSCREEN by SM_CYSCREEN) into a compatible bitmap and reads it back
// as top-down 32-bit rows, once the bitmap is out of the memory device context again.
class GdiScreenGrabber final : public screen::FrameGrabber {
public:
    explicit GdiScreenGrabber(GdiCalls calls = {}) : calls_(calls) {}
    [[nodiscard]] std::string_view name() const override { return "GDI"; }
    Result<screen::Frame> grab() override;

private:
    GdiCalls calls_;
};

}  // namespace vantrel::platform::windows
