#pragma once
// Desktop duplication: the primary screen's picture from Direct3D 11 and DXGI.
#include <windows.h>

#include <d3d11.h>

#include <string_view>

#include "screen/frame.h"
#include "state.h"

namespace vantrel::platform::windows {

// The longest wait for a desktop frame, in milliseconds.
inline constexpr UINT FRAME_ACQUIRE_TIMEOUT = 500;

// The entry point the grabber starts from; tests stand in for it.
struct DxgiEntryPoints {
    PFN_D3D11_CREATE_DEVICE create_device = &D3D11CreateDevice;
};

// The turn that makes a duplicated output's desktop image upright.
screen::Rotation upright_turn(DXGI_MODE_ROTATION rotation);

// Duplicates the first output of the device's own adapter (only that adapter's outputs can be
// duplicated with it; on a laptop with two graphics processors the default device need not sit
// on the factory's first adapter) and copies one frame that carries the desktop's image through
// a staging texture into an upright picture of its own. Every device, texture and duplication is
// made for the grab and released before it returns; the frame is released right after the copy.
class DxgiDuplicationGrabber final : public screen::FrameGrabber {
public:
    explicit DxgiDuplicationGrabber(DxgiEntryPoints entry_points = {}) : entry_points_(entry_points) {}
    [[nodiscard]] std::string_view name() const override { return "DXGI"; }
    Result<screen::Frame> grab() override;

private:
    DxgiEntryPoints entry_points_;
};

}  // namespace vantrel::platform::windows
