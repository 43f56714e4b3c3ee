// Screen capture on Windows: the duplication path's first steps with stand-in entry points, the
// GDI path's guard with stand-in calls, and the whole road under Wine, where DuplicateOutput is
// not implemented and the GDI fall-back takes the picture.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/screen.h"
#include "diagnostics.h"
#include "failure_shape.h"
#include "jpeg_probe.h"
#include "platform/windows/screen_capture_dxgi.h"
#include "platform/windows/screen_capture_gdi.h"
#include "screen/base64.h"
#include "screen/capture.h"

namespace vantrel::platform::windows {
namespace {

using testing::Colour;
using testing::ends_with_failure_text;

// Routes every diagnostic line into `lines` while the object lives, tagged "err " or "out " by
// stream, so a test can count and match what capture wrote; the destructor hands the sink an empty
// function so later tests do not write into a destroyed vector.
struct CapturedLines {
    std::vector<std::string> lines;
    CapturedLines() {
        diag::set_sink([this](diag::Stream stream, std::string_view line) {
            lines.push_back((stream == diag::Stream::Err ? "err " : "out ") + std::string(line));
        });
    }
    ~CapturedLines() { diag::set_sink({}); }
};

// Whether a message ends in the failure text of `code`, with or without a system message.
bool names_code(const std::string& message, const std::string& code) {
    // Accepts both ways a failure text can end: the code in brackets after a system message, or
    // the bare code after a colon when there is no system message.
    return ends_with_failure_text(message) && (message.ends_with("(" + code + ")") || message.ends_with(": " + code));
}

// A topmost popup painted by its class brush alone.
class SolidWindow {
public:
    // The brush is made first because the class paints the window with it, and `registered_`
    // records whether this object registered the class, so the destructor unregisters only what it
    // added.
    SolidWindow(COLORREF colour, RECT place) : brush_(CreateSolidBrush(colour)) {
        WNDCLASSW info{};
        info.lpfnWndProc = DefWindowProcW;
        info.hInstance = GetModuleHandleW(nullptr);
        info.hbrBackground = brush_;
        info.lpszClassName = L"VantrelSolidColour";
        registered_ = RegisterClassW(&info) != 0;
        window_.reset(CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, info.lpszClassName, L"solid", WS_POPUP,
                                      place.left, place.top, place.right - place.left, place.bottom - place.top,
                                      nullptr, nullptr, info.hInstance, nullptr));
        if (!window_) return;
        ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
        UpdateWindow(window_.get());
        // About 20 rounds of 10 ms, dispatching queued messages and flushing batched GDI work, so
        // the brush's paint has reached the screen before any capture reads it.
        for (int round = 0; round < 20; ++round) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            GdiFlush();
            Sleep(10);
        }
    }
    ~SolidWindow() {
        // The window goes first, since a class cannot be unregistered while a window of it exists,
        // and the brush is deleted last because the class still refers to it until then.
        window_.reset();
        if (registered_) UnregisterClassW(L"VantrelSolidColour", GetModuleHandleW(nullptr));
        DeleteObject(brush_);
    }
    [[nodiscard]] bool shown() const { return window_ && IsWindowVisible(window_.get()); }

private:
    HBRUSH brush_;
    bool registered_ = false;
    UniqueWindow window_;
};

// The marker spans 120,90 to 320,240; the sampled points are its centre (220,165) and two points
// 10 px inside opposite corners, all clear of anti-aliased edges and JPEG blur at the border.
TEST(CaptureScreen, UnderWineDuplicationIsRefusedAndGdiTakesTheWholeScreen) {
    const SolidWindow marker(RGB(220, 40, 160), {120, 90, 320, 240});
    ASSERT_TRUE(marker.shown());
    CapturedLines log;

    auto answer = commands::capture_screen();

    ASSERT_TRUE(answer.has_value()) << answer.error().display();
    // Exactly one line: the fall-back notice. A GDI success adds nothing to the log.
    ASSERT_EQ(log.lines.size(), 1u);
    const std::string& line = log.lines[0];
    EXPECT_TRUE(line.starts_with(
        "err [screen] DXGI capture failed, falling back to GDI: Screen capture error: DuplicateOutput: "))
        << line;
    EXPECT_TRUE(names_code(line, "0x80004001")) << line;  // E_NOTIMPL

    // The answer is standard base64 with padding and no line breaks, so any other character means
    // it was wrapped or used another alphabet.
    EXPECT_EQ(answer->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    testing::ComScope com;
    const auto jpeg = testing::base64_decode(*answer);
    const auto decoded = testing::decode_jpeg(jpeg);
    ASSERT_TRUE(decoded.has_value());
    // The picture is the whole primary screen at the sizes the metrics report, not only the
    // marker's area.
    EXPECT_EQ(decoded->width, static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(decoded->height, static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN)));
    for (const auto& [x, y] : {std::pair{220u, 165u}, {130u, 100u}, {310u, 230u}}) {
        // The marker is RGB(220, 40, 160); `Colour` holds blue, green, red in that order, as the
        // failure message prints it, so the expected value is {160, 40, 220}.
        const Colour seen = decoded->at(x, y);
        EXPECT_TRUE(testing::close_to(seen, {160, 40, 220})) << x << "," << y << ": " << seen.blue << " " << seen.green
                                                           << " " << seen.red;
    }
    // So that GDI and the metrics count physical pixels on a scaled display.
    EXPECT_TRUE(IsProcessDPIAware());
}

// A stand-in for the device creation, and what it is to answer.
struct DxgiScript {
    // Each test assigns a fresh script before use. The defaults give a real device and context, so
    // duplication goes as far as the system allows.
    HRESULT device_result = S_OK;
    bool give_device = true;
    bool give_context = true;
};
DxgiScript dxgi_script;

HRESULT WINAPI scripted_device(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver, HMODULE software, UINT flags,
                               const D3D_FEATURE_LEVEL* levels, UINT level_count, UINT sdk, ID3D11Device** device,
                               D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
    // A failing `device_result` is returned before any device exists, so nothing has to be
    // released on that path.
    if (FAILED(dxgi_script.device_result)) return dxgi_script.device_result;
    const HRESULT made =
        D3D11CreateDevice(adapter, driver, software, flags, levels, level_count, sdk, device, level, context);
    if (FAILED(made)) return made;
    // A real device is made and then one of its outputs is released and nulled, giving a call that
    // succeeds yet hands back no device or no context.
    if (!dxgi_script.give_device) std::exchange(*device, nullptr)->Release();
    if (!dxgi_script.give_context) std::exchange(*context, nullptr)->Release();
    return dxgi_script.device_result;
}

TEST(DxgiDuplication, EachRefusedFirstStepIsNamed) {
    const struct {
        DxgiScript script;
        const char* text;  // the whole message, or the step's prefix before a failure text
        const char* code;  // the code that failure text names; nullptr: no failure text
    } cases[] = {
        {{.device_result = DXGI_ERROR_UNSUPPORTED}, "D3D11CreateDevice: ", "0x887A0004"},
        {{.give_device = false}, "D3D11 device is null", nullptr},
        {{.give_context = false}, "D3D11 context is null", nullptr},
        // The output is the device's adapter's own, which Wine has; only duplicating it is refused.
        {{}, "DuplicateOutput: ", "0x80004001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Set on each pass, since the previous case's script would otherwise carry over.
        dxgi_script = c.script;
        DxgiDuplicationGrabber grabber({&scripted_device});
        auto frame = grabber.grab();
        ASSERT_FALSE(frame.has_value());
        const std::string message = frame.error().message();
        EXPECT_EQ(frame.error().kind(), AppError::Kind::ScreenCapture);
        if (c.code == nullptr) {
            EXPECT_EQ(message, c.text);
        } else {
            EXPECT_TRUE(message.starts_with(c.text)) << message;
            EXPECT_TRUE(names_code(message, c.code)) << message;
        }
    }
}

// Stand-ins for the GDI calls: each records itself, answers as the real call does, or fails
// where the script says.
struct GdiScript {
    std::string refuse{};  // the call that fails
    int width = -1;      // an answer for SM_CXSCREEN in place of the real one; -1: the real one
    std::vector<std::string> calls{};
    HDC screen = nullptr, memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ displaced = nullptr;
};
GdiScript gdi;

HDC WINAPI fake_get_dc(HWND window) {
    gdi.calls.push_back("GetDC");
    if (gdi.refuse == "GetDC") return nullptr;
    // A handle with every bit set stands for a second kind of bad screen DC; the grabber must
    // treat it as a failure too and release nothing.
    if (gdi.refuse == "GetDC all bits") return reinterpret_cast<HDC>(static_cast<INT_PTR>(-1));
    return gdi.screen = GetDC(window);
}
int WINAPI fake_release_dc(HWND window, HDC dc) {
    gdi.calls.push_back(window == nullptr && dc == gdi.screen ? "ReleaseDC(screen)" : "ReleaseDC(other)");
    return ReleaseDC(window, dc);
}
int WINAPI fake_metrics(int index) {
    // Only the width is overridden; the height stays real, so messages such as "0x768" on a
    // 768-pixel-high screen can be built from the real metric.
    if (index == SM_CXSCREEN && gdi.width != -1) return gdi.width;
    return GetSystemMetrics(index);
}
HDC WINAPI fake_create_dc(HDC screen) {
    gdi.calls.push_back("CreateCompatibleDC");
    if (gdi.refuse == "CreateCompatibleDC") return nullptr;
    return gdi.memory = CreateCompatibleDC(screen);
}
HBITMAP WINAPI fake_create_bitmap(HDC screen, int width, int height) {
    gdi.calls.push_back("CreateCompatibleBitmap");
    if (gdi.refuse == "CreateCompatibleBitmap") return nullptr;
    return gdi.bitmap = CreateCompatibleBitmap(screen, width, height);
}
// Selecting the bitmap into the memory DC records what it displaced, so putting that object back
// can be told apart from any other selection.
HGDIOBJ WINAPI fake_select(HDC dc, HGDIOBJ object) {
    const bool into_memory = dc == gdi.memory;
    if (into_memory && object == gdi.bitmap) {
        gdi.calls.push_back("SelectObject(bitmap)");
        return gdi.displaced = SelectObject(dc, object);
    }
    gdi.calls.push_back(into_memory && object == gdi.displaced ? "SelectObject(displaced)" : "SelectObject(other)");
    return SelectObject(dc, object);
}
BOOL WINAPI fake_delete_object(HGDIOBJ object) {
    gdi.calls.push_back(object == gdi.bitmap ? "DeleteObject(bitmap)" : "DeleteObject(other)");
    return DeleteObject(object);
}
BOOL WINAPI fake_delete_dc(HDC dc) {
    gdi.calls.push_back(dc == gdi.memory ? "DeleteDC(memory)" : "DeleteDC(other)");
    return DeleteDC(dc);
}
BOOL WINAPI fake_blit(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD operation) {
    // A "?" entry marks a call with the wrong target, source or operation, so the expected
    // sequence fails to match.
    gdi.calls.push_back(target == gdi.memory && source == gdi.screen && operation == SRCCOPY ? "BitBlt" : "BitBlt?");
    if (gdi.refuse == "BitBlt") {
        // The grabber builds its code from the last error, so this value becomes the 0x80070006
        // that the test expects.
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return BitBlt(target, x, y, width, height, source, sx, sy, operation);
}
int WINAPI fake_get_bits(HDC dc, HBITMAP bitmap, UINT first, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    const auto& h = info->bmiHeader;
    // 40 is the size of BITMAPINFOHEADER; a negative height asks for top-down rows; 32 bits with
    // BI_RGB means four uncompressed bytes per pixel, from the first line on.
    const bool top_down_bgra = h.biSize == 40 && h.biHeight < 0 && h.biPlanes == 1 && h.biBitCount == 32 &&
                               h.biCompression == BI_RGB && usage == DIB_RGB_COLORS && first == 0;
    // "The bitmap identified by the hbmp parameter must not be selected into a device context."
    const bool deselected = GetCurrentObject(dc, OBJ_BITMAP) != bitmap;
    gdi.calls.push_back(dc == gdi.memory && bitmap == gdi.bitmap && top_down_bgra && deselected ? "GetDIBits" : "GetDIBits?");
    if (gdi.refuse == "GetDIBits") return 0;
    return GetDIBits(dc, bitmap, first, lines, bits, info, usage);
}

// Positional aggregate initialisation, so the order here must follow the member order of
// `GdiCalls`.
const GdiCalls FAKE_GDI{&fake_get_dc,    &fake_release_dc,    &fake_metrics,   &fake_create_dc, &fake_create_bitmap,
                        &fake_select,    &fake_delete_object, &fake_delete_dc, &fake_blit,      &fake_get_bits};

// Each case fails one step and checks that only what was already made is given back, newest first.
// For example, a refused CreateCompatibleBitmap releases just the memory DC and then the screen
// DC, and a width of 0 releases only the screen DC.
TEST(GdiScreenGrabber, EachStepGivesBackWhatExistsInReverseOrder) {
    const std::vector<std::string> made = {"GetDC", "CreateCompatibleDC", "CreateCompatibleBitmap",
                                           "SelectObject(bitmap)"};
    const std::vector<std::string> released = {"SelectObject(displaced)", "DeleteObject(bitmap)", "DeleteDC(memory)",
                                               "ReleaseDC(screen)"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const struct {
        const char* refuse;
        int width;
        std::string error;  // empty: a picture; a trailing ": " is followed by a failure text
        std::vector<std::string> calls;
    } cases[] = {
        {"", -1, "", join(made, {"BitBlt", "SelectObject(displaced)", "GetDIBits", "DeleteObject(bitmap)", "DeleteDC(memory)",
                                 "ReleaseDC(screen)"})},
        {"GetDC", -1, "GetDC(screen) failed", {"GetDC"}},
        {"GetDC all bits", -1, "GetDC(screen) failed", {"GetDC"}},
        {"", 0, "Invalid screen dimensions: 0x" + std::to_string(height), {"GetDC", "ReleaseDC(screen)"}},
        {"", -7, "Invalid screen dimensions: -7x" + std::to_string(height), {"GetDC", "ReleaseDC(screen)"}},
        {"CreateCompatibleDC", -1, "CreateCompatibleDC failed", {"GetDC", "CreateCompatibleDC", "ReleaseDC(screen)"}},
        {"CreateCompatibleBitmap", -1, "CreateCompatibleBitmap failed",
         {"GetDC", "CreateCompatibleDC", "CreateCompatibleBitmap", "DeleteDC(memory)", "ReleaseDC(screen)"}},
        {"BitBlt", -1, "BitBlt failed: ", join(join(made, {"BitBlt"}), released)},
        {"GetDIBits", -1, "GetDIBits returned 0 lines",
         join(made, {"BitBlt", "SelectObject(displaced)", "GetDIBits", "DeleteObject(bitmap)", "DeleteDC(memory)",
                     "ReleaseDC(screen)"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.refuse) + " / " + c.error);
        // Reassigning the whole script clears the recorded calls and handles left over from the
        // previous case.
        gdi = {.refuse = c.refuse, .width = c.width};
        GdiScreenGrabber grabber(FAKE_GDI);
        {
            auto frame = grabber.grab();
            if (c.error.empty()) {
                ASSERT_TRUE(frame.has_value()) << frame.error().display();
                EXPECT_EQ(frame->pixels.width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
                EXPECT_EQ(frame->pixels.height, static_cast<std::uint32_t>(height));
                // Four bytes per pixel with no row padding; a 1024-pixel-wide screen gives a pitch
                // of 4096.
                EXPECT_EQ(frame->pixels.row_pitch, std::size_t{frame->pixels.width} * 4);
            } else {
                ASSERT_FALSE(frame.has_value());
                const std::string message = frame.error().message();
                if (c.error.ends_with(": ")) {
                    EXPECT_TRUE(message.starts_with(c.error)) << message;
                    // ERROR_INVALID_HANDLE in HRESULT form.
                    EXPECT_TRUE(names_code(message, "0x80070006")) << message;
                } else {
                    EXPECT_EQ(message, c.error);
                }
            }
        }
        EXPECT_EQ(gdi.calls, c.calls);
    }
}

// Through the neutral road: a failure of the fall-back is the answer and the line names only the
// first path's failure.
TEST(GdiScreenGrabber, FailureAfterTheDuplicationFailureIsTheAnswer) {
    // The duplication fails at device creation and the fall-back fails at GetDIBits, so the two
    // failures are easy to tell apart in the error and in the log.
    gdi = {.refuse = "GetDIBits"};
    dxgi_script = {.device_result = DXGI_ERROR_UNSUPPORTED};
    DxgiDuplicationGrabber duplication({&scripted_device});
    GdiScreenGrabber fallback(FAKE_GDI);
    CapturedLines log;

    auto answer = commands::capture_screen([&] { return screen::capture_primary_screen(duplication, fallback); });

    ASSERT_FALSE(answer.has_value());
    // The caller sees only the fall-back's failure; the duplication failure appears only in the
    // log line.
    EXPECT_EQ(answer.error().display(), "Screen capture error: screen capture failed: GetDIBits returned 0 lines");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with(
        "err [screen] DXGI capture failed, falling back to GDI: Screen capture error: D3D11CreateDevice: "))
        << log.lines[0];
}

TEST(Base64, StandardAlphabetWithPaddingOnOneLine) {
    // Input lengths of 0 to 6 cover no padding, one "=" and two "="; the last case maps to the
    // alphabet's final two characters, "+" and "/".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(screen::base64_encode({reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()}), encoded);
    }
    // Long enough that a line-wrapping encoder would break it.
    const std::vector<std::uint8_t> bytes(1000, 0x5A);
    const std::string text = screen::base64_encode(bytes);
    // 1000 bytes make 334 groups of three, the last holding a single byte and padded with "==", so
    // 334 × 4 = 1336 characters with nothing inserted.
    EXPECT_EQ(text.size(), 1336u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(testing::base64_decode(text), bytes);
}

}  // namespace
}  // namespace vantrel::platform::windows
