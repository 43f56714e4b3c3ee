// The X backend against a real display: paints known colours with windows of its own, captures,
// and reads the JPEG back. Needs DISPLAY (the desktop lane's Xvfb, with RandR).
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <vector>

#include "diagnostics.h"
#include "jpeg_probe.h"
#include "platform/linux/screen_capture_xcb.h"
#include "screen/capture.h"

namespace vantrel::platform {
namespace {

using screen::probe::Colour;

template <class T>
struct Reply {
    T* value;
    explicit Reply(T* v) : value(v) {}
    ~Reply() { std::free(value); }
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

// Paints the screen in four quadrants of known colours with override-redirect windows, and takes
// them away again.
class PaintedScreen : public ::testing::Test {
protected:
    static constexpr Colour QUADRANTS[4] = {{40, 40, 220}, {40, 220, 40}, {220, 40, 40}, {230, 230, 230}};

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs DISPLAY";
        // A server started without -noreset resets when its last client leaves, as the previous
        // test process just did, and drops connections meanwhile. Ours, held for the whole test,
        // keeps it from resetting under the captures.
        for (int attempt = 0; attempt < 50; ++attempt) {
            connection_ = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(connection_)) break;
            xcb_disconnect(connection_);
            connection_ = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_NE(connection_, nullptr) << "cannot connect to " << std::getenv("DISPLAY");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const int half_w = screen_->width_in_pixels / 2, half_h = screen_->height_in_pixels / 2;
        for (int q = 0; q < 4; ++q) {
            const Colour& c = QUADRANTS[q];
            const std::uint32_t pixel = (std::uint32_t(c.red) << 16) | (std::uint32_t(c.green) << 8) | c.blue;
            const std::uint32_t values[] = {pixel, 1};
            const xcb_window_t window = xcb_generate_id(connection_);
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root,
                              static_cast<std::int16_t>(q % 2 * half_w), static_cast<std::int16_t>(q / 2 * half_h),
                              static_cast<std::uint16_t>(half_w), static_cast<std::uint16_t>(half_h), 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(connection_, window);
            windows_.push_back(window);
        }
        sync();
    }

    void TearDown() override {
        if (!connection_) return;
        for (auto window : windows_) xcb_destroy_window(connection_, window);
        sync();
        xcb_disconnect(connection_);
    }

    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    // Decodes a capture and checks it shows the four quadrants over `width` x `height`.
    void expect_quadrants(const Result<std::string>& text, int width, int height) {
        ASSERT_TRUE(text.has_value()) << text.error().display();
        const auto jpeg = screen::probe::decode_jpeg(screen::probe::base64_decode(*text));
        ASSERT_TRUE(jpeg.has_value());
        EXPECT_EQ(jpeg->width, width);
        EXPECT_EQ(jpeg->height, height);
        EXPECT_EQ(jpeg->subsampling, TJSAMP_420);
        EXPECT_EQ(jpeg->frame_marker, 0xC0);
        const int w = width, h = height;
        const std::pair<int, int> probes[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {w - 3, h - 3}};
        for (int q = 0; q < 4; ++q) {
            const Colour got = jpeg->at(probes[q].first, probes[q].second);
            EXPECT_TRUE(screen::probe::near(got, QUADRANTS[q]))
                << "quadrant " << q << ": " << got.blue << "," << got.green << "," << got.red;
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::vector<xcb_window_t> windows_;
};

struct CapturedLines {
    std::vector<std::string> lines;
    CapturedLines() {
        diag::set_sink([this](diag::Stream, std::string_view line) { lines.emplace_back(line); });
    }
    ~CapturedLines() { diag::set_sink({}); }
};

// System V segments this process created that still exist.
int own_segments() {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // header
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key, shmid, perms, size, cpid;
        if (fields >> key >> shmid >> perms >> size >> cpid && cpid == getpid()) ++count;
    }
    return count;
}

TEST_F(PaintedScreen, CapturesTheWholeScreenThroughSharedMemory) {
    CapturedLines log;
    const int before = own_segments();
    expect_quadrants(screen::capture_primary_screen(), screen_->width_in_pixels, screen_->height_in_pixels);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    EXPECT_EQ(own_segments(), before);
}

int no_segment(std::size_t) {
    errno = ENOSPC;
    return -1;
}
// A segment too small for the picture: the server refuses to write the image into it.
int undersized_segment(std::size_t) { return shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600); }

TEST_F(PaintedScreen, SharedMemoryFailureFallsBackToGetImageWithOneLine) {
    const std::string prefix = "[screen] MIT-SHM capture failed, falling back to GetImage: Screen capture error: ";
    const std::pair<XcbShmGrabber::SegmentMaker, std::string> cases[] = {
        {no_segment, prefix + "shmget: "},
        {undersized_segment, prefix + "xcb_shm_get_image: Bad"},
    };
    const int before = own_segments();
    for (const auto& [maker, line] : cases) {
        SCOPED_TRACE(line);
        CapturedLines log;
        XcbDisplay display;
        XcbShmGrabber shared_memory(display, maker);
        XcbGetImageGrabber get_image(display);
        expect_quadrants(screen::capture_primary_screen(shared_memory, get_image), screen_->width_in_pixels,
                         screen_->height_in_pixels);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(log.lines[0].starts_with(line)) << log.lines[0];
    }
    // Every segment made, attached or refused, is gone again.
    EXPECT_EQ(own_segments(), before);
}

TEST_F(PaintedScreen, OverlappingCapturesShareNothing) {
    Result<std::string> results[2] = {std::string(), std::string()};
    std::thread other([&] { results[1] = screen::capture_primary_screen(); });
    results[0] = screen::capture_primary_screen();
    other.join();
    for (const auto& result : results) expect_quadrants(result, screen_->width_in_pixels, screen_->height_in_pixels);
}

// Without a primary output the root window is taken; with one, its CRTC's rectangle.
TEST_F(PaintedScreen, TakesThePrimaryOutputsCrtcOrElseTheRoot) {
    Reply<xcb_randr_get_output_primary_reply_t> primary(xcb_randr_get_output_primary_reply(
        connection_, xcb_randr_get_output_primary(connection_, screen_->root), nullptr));
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        connection_, xcb_randr_get_screen_resources_current(connection_, screen_->root), nullptr));
    if (!primary || !resources) GTEST_SKIP() << "the display has no RandR";
    const xcb_randr_output_t previous = primary->output;

    xcb_randr_output_t output = XCB_NONE;
    xcb_randr_crtc_t crtc = XCB_NONE;
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.value);
    for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources.value); ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            connection_, xcb_randr_get_output_info(connection_, outputs[i], XCB_CURRENT_TIME), nullptr));
        if (info && info->crtc != XCB_NONE) {
            output = outputs[i];
            crtc = info->crtc;
            break;
        }
    }
    if (output == XCB_NONE) GTEST_SKIP() << "no output with a CRTC";
    Reply<xcb_randr_get_crtc_info_reply_t> geometry(
        xcb_randr_get_crtc_info_reply(connection_, xcb_randr_get_crtc_info(connection_, crtc, XCB_CURRENT_TIME), nullptr));
    ASSERT_TRUE(geometry);

    struct Case {
        xcb_randr_output_t primary;
        CaptureArea::Source source;
        int x, y, width, height;
    };
    const Case cases[] = {
        {XCB_NONE, CaptureArea::Source::RootWindow, 0, 0, screen_->width_in_pixels, screen_->height_in_pixels},
        {output, CaptureArea::Source::RandrPrimary, geometry->x, geometry->y, geometry->width, geometry->height},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.primary == XCB_NONE ? "no primary output" : "primary output");
        xcb_randr_set_output_primary(connection_, screen_->root, c.primary);
        sync();
        XcbDisplay display;
        ASSERT_TRUE(display.open().has_value());
        EXPECT_EQ(display.area().source, c.source);
        EXPECT_EQ(display.area().x, c.x);
        EXPECT_EQ(display.area().y, c.y);
        EXPECT_EQ(display.area().width, c.width);
        EXPECT_EQ(display.area().height, c.height);
        expect_quadrants(screen::capture_primary_screen(), c.width, c.height);
    }
    xcb_randr_set_output_primary(connection_, screen_->root, previous);
    sync();
}

}  // namespace
}  // namespace vantrel::platform
