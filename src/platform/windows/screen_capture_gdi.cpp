#include "platform/windows/screen_capture_gdi.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/windows/failure_text.h"

namespace vantrel::platform::windows {
namespace {

template <class Handle>
bool valid(Handle handle) {
    return handle != nullptr && handle != reinterpret_cast<Handle>(static_cast<INT_PTR>(-1));
}

AppError capture_error(std::string text) { return AppError::screen_capture(std::move(text)); }

// BitBlt reports failure only by its result; the reason is the thread's last error, named in
// HRESULT form.
std::string blit_failure() {
    const DWORD error = GetLastError();
    return failure_text(0x80070000u | (error & 0xFFFFu));
}

}  // namespace

void release_gdi_capture(GdiCaptureGuard& guard) noexcept {
    const GdiCalls& calls = *guard.calls;
    if (valid(guard.displaced) && valid(guard.memory)) calls.select_object(guard.memory, guard.displaced);
    if (valid(guard.bitmap)) calls.delete_object(guard.bitmap);
    if (valid(guard.memory)) calls.delete_dc(guard.memory);
    if (valid(guard.screen)) calls.release_dc(nullptr, guard.screen);
    guard.displaced = guard.bitmap = nullptr;
    guard.memory = guard.screen = nullptr;
}

GdiCaptureGuard::~GdiCaptureGuard() { release_gdi_capture(*this); }

// The guard is filled as each handle is made, so a failure at any step gives back exactly what
// exists by then, in the guard's order.
Result<screen::Frame> GdiScreenGrabber::grab() {
    GdiCaptureGuard held;
    held.calls = &calls_;

    held.screen = calls_.get_dc(nullptr);
    if (!valid(held.screen)) return fail(capture_error("GetDC(screen) failed"));

    const int width = calls_.get_system_metrics(SM_CXSCREEN);
    const int height = calls_.get_system_metrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) {
        return fail(capture_error("Invalid screen dimensions: " + std::to_string(width) + "x" + std::to_string(height)));
    }

    held.memory = calls_.create_compatible_dc(held.screen);
    if (!valid(held.memory)) return fail(capture_error("CreateCompatibleDC failed"));

    held.bitmap = calls_.create_compatible_bitmap(held.screen, width, height);
    if (!valid(held.bitmap)) return fail(capture_error("CreateCompatibleBitmap failed"));

    held.displaced = calls_.select_object(held.memory, held.bitmap);

    if (!calls_.bit_blt(held.memory, 0, 0, width, height, held.screen, 0, 0, SRCCOPY)) {
        return fail(capture_error("BitBlt failed: " + blit_failure()));
    }
    // GetDIBits must not be given a bitmap that is selected into a device context.
    if (valid(held.displaced)) calls_.select_object(held.memory, std::exchange(held.displaced, nullptr));

    // Zero-filled, so rows that GetDIBits leaves unwritten come out black rather than as old heap.
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    auto picture = std::make_shared<screen::Picture>(w, h, std::make_unique<std::uint8_t[]>(std::size_t{w} * h * 4));

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const int lines = calls_.get_di_bits(held.memory, held.bitmap, 0, h, picture->bgra.get(), &info, DIB_RGB_COLORS);
    if (lines == 0) return fail(capture_error("GetDIBits returned 0 lines"));

    const screen::PixelView view = picture->view();
    return screen::Frame{view, std::move(picture)};
}

}  // namespace vantrel::platform::windows
