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

// The two entry points the grabber starts from; tests stand in for them.
struct DxgiEntryPoints {
    using CreateFactory = HRESULT(WINAPI*)(REFIID, void**);
    PFN_D3D11_CREATE_DEVICE create_device = &D3D11CreateDevice;
    CreateFactory create_factory = &CreateDXGIFactory1;
};

// Duplicates the first output of the first adapter and copies one desktop frame through a
// staging texture into a picture of its own. Every device, texture and duplication is made for
// the grab and released before it returns; the frame is released right after the copy.
class DxgiDuplicationGrabber final : public screen::FrameGrabber {
public:
    explicit DxgiDuplicationGrabber(DxgiEntryPoints entry_points = {}) : entry_points_(entry_points) {}
    [[nodiscard]] std::string_view name() const override { return "DXGI"; }
    Result<screen::Frame> grab() override;

private:
    DxgiEntryPoints entry_points_;
};

}  // namespace vantrel::platform::windows
