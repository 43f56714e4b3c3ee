#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "screen/frame.h"
#include "state.h"

struct xcb_connection_t;

namespace vantrel::platform {

// Where on the root window the picture is taken, and the row pitch of a ZPixmap image of it.
struct CaptureArea {
    enum class Source { RandrPrimary, RootWindow };
    Source source = Source::RootWindow;
    std::uint32_t root = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::size_t row_pitch = 0;
};

// One X connection for one capture, shared by its two paths: opened on first use, from DISPLAY
// unless a name is given, and closed when this goes. Opening also settles the area: the primary
// RandR output's CRTC, or the whole root window when there is no primary output. The outcome of
// the first attempt is kept, so both paths see the same failure.
class XcbDisplay {
public:
    explicit XcbDisplay(std::optional<std::string> display_name = std::nullopt);
    ~XcbDisplay();
    XcbDisplay(const XcbDisplay&) = delete;
    XcbDisplay& operator=(const XcbDisplay&) = delete;

    Result<void> open();
    // Valid after a successful open().
    [[nodiscard]] xcb_connection_t* connection() const { return connection_.get(); }
    [[nodiscard]] const CaptureArea& area() const { return area_; }

private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const;
    };
    Result<void> connect();

    std::optional<std::string> display_name_;
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    std::optional<Result<void>> opened_;
    CaptureArea area_;
};

// The fast path: the server writes the image into a System V shared-memory segment of ours.
// Fails where the server cannot reach our memory (a remote display) or lacks MIT-SHM.
class XcbShmGrabber final : public screen::FrameGrabber {
public:
    // Makes a segment of at least `bytes` and answers its id, or -1 with errno set.
    using SegmentMaker = int (*)(std::size_t bytes);
    static int private_segment(std::size_t bytes);

    explicit XcbShmGrabber(XcbDisplay& display, SegmentMaker make_segment = private_segment)
        : display_(display), make_segment_(make_segment) {}
    [[nodiscard]] std::string_view name() const override { return "MIT-SHM"; }
    Result<screen::Frame> grab() override;

private:
    XcbDisplay& display_;
    SegmentMaker make_segment_;
};

// The fall-back: plain GetImage, the pixels carried in the reply.
class XcbGetImageGrabber final : public screen::FrameGrabber {
public:
    explicit XcbGetImageGrabber(XcbDisplay& display) : display_(display) {}
    [[nodiscard]] std::string_view name() const override { return "GetImage"; }
    Result<screen::Frame> grab() override;

private:
    XcbDisplay& display_;
};

}  // namespace vantrel::platform
