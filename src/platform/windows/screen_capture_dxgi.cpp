#include "platform/windows/screen_capture_dxgi.h"

#include <dxgi1_2.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/windows/failure_text.h"
#include "platform/windows/handles.h"
#include "screen/desktop_image.h"

namespace vantrel::platform::windows {
namespace {

AppError step_failed(std::string_view step, HRESULT code) {
    return AppError::screen_capture(std::string(step) + ": " + failure_text(static_cast<std::uint32_t>(code)));
}

// A call that answers success without handing out its object fails all the same: a query with
// E_POINTER, any other call with its own success code.
bool failed(HRESULT code, const void* object) { return FAILED(code) || object == nullptr; }
template <class Interface>
Result<void> queried(std::string_view step, HRESULT code, const ComPtr<Interface>& object) {
    if (FAILED(code)) return fail(step_failed(step, code));
    if (!object) return fail(step_failed(step, E_POINTER));
    return {};
}

// An acquired frame goes back to the duplication on every way out; the normal road hands it back
// itself right after the copy, so that its failure can be reported.
class AcquiredFrame {
public:
    explicit AcquiredFrame(IDXGIOutputDuplication* duplication) : duplication_(duplication) {}
    ~AcquiredFrame() {
        if (duplication_) duplication_->ReleaseFrame();
    }
    AcquiredFrame(const AcquiredFrame&) = delete;
    AcquiredFrame& operator=(const AcquiredFrame&) = delete;
    HRESULT release() { return std::exchange(duplication_, nullptr)->ReleaseFrame(); }

private:
    IDXGIOutputDuplication* duplication_;
};

class MappedTexture {
public:
    MappedTexture(ID3D11DeviceContext* context, ID3D11Resource* resource) : context_(context), resource_(resource) {}
    ~MappedTexture() { unmap(); }
    MappedTexture(const MappedTexture&) = delete;
    MappedTexture& operator=(const MappedTexture&) = delete;
    void unmap() {
        if (context_) std::exchange(context_, nullptr)->Unmap(resource_, 0);
    }

private:
    ID3D11DeviceContext* context_;
    ID3D11Resource* resource_;
};

}  // namespace

screen::Rotation upright_turn(DXGI_MODE_ROTATION rotation) {
    switch (rotation) {
        case DXGI_MODE_ROTATION_ROTATE90: return screen::Rotation::Clockwise90;
        case DXGI_MODE_ROTATION_ROTATE180: return screen::Rotation::Clockwise180;
        case DXGI_MODE_ROTATION_ROTATE270: return screen::Rotation::Clockwise270;
        default: return screen::Rotation::None;
    }
}

// The interfaces are held in the order they are made, so leaving the scope releases them in
// reverse: the two resource views, the staging texture, the desktop texture, the desktop
// resource, the duplication, the outputs, the adapter, the device's DXGI view, the context, the device.
Result<screen::Frame> DxgiDuplicationGrabber::grab() {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    const HRESULT made = entry_points_.create_device(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                                     D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                                     device.GetAddressOf(), nullptr, context.GetAddressOf());
    if (FAILED(made)) return fail(step_failed("D3D11CreateDevice", made));
    if (!device) return fail(AppError::screen_capture("D3D11 device is null"));
    if (!context) return fail(AppError::screen_capture("D3D11 context is null"));

    ComPtr<IDXGIDevice> dxgi_device;
    if (auto cast = queried("Cast to IDXGIDevice", device.As(&dxgi_device), dxgi_device); !cast) return fail(cast.error());
    ComPtr<IDXGIAdapter> adapter;
    HRESULT hr = dxgi_device->GetAdapter(adapter.GetAddressOf());
    if (failed(hr, adapter.Get())) return fail(step_failed("IDXGIDevice::GetAdapter", hr));

    ComPtr<IDXGIOutput> output;
    hr = adapter->EnumOutputs(0, output.GetAddressOf());
    if (failed(hr, output.Get())) return fail(step_failed("EnumOutputs(0)", hr));

    ComPtr<IDXGIOutput1> output1;
    if (auto cast = queried("Cast to IDXGIOutput1", output.As(&output1), output1); !cast) return fail(cast.error());

    ComPtr<IDXGIOutputDuplication> duplication;
    hr = output1->DuplicateOutput(device.Get(), duplication.GetAddressOf());
    if (failed(hr, duplication.Get())) return fail(step_failed("DuplicateOutput", hr));

    DXGI_OUTDUPL_DESC duplicated{};
    duplication->GetDesc(&duplicated);

    // A time-out is an error code like any other, so it fails this step as well. A frame whose
    // last present time is 0 only moved the pointer: it is given back and the next one awaited.
    ComPtr<IDXGIResource> desktop_resource;
    const screen::DesktopFrameSource frames{
        [&](std::chrono::milliseconds wait) -> Result<bool> {
            DXGI_OUTDUPL_FRAME_INFO frame_info{};
            const HRESULT acquired = duplication->AcquireNextFrame(static_cast<UINT>(wait.count()), &frame_info,
                                                                   desktop_resource.ReleaseAndGetAddressOf());
            if (FAILED(acquired)) return fail(step_failed("AcquireNextFrame", acquired));
            return frame_info.LastPresentTime.QuadPart != 0;
        },
        [&]() -> Result<void> {
            desktop_resource.Reset();
            const HRESULT released = duplication->ReleaseFrame();
            if (FAILED(released)) return fail(step_failed("ReleaseFrame", released));
            return {};
        }};
    if (auto held = screen::acquire_desktop_image(frames, std::chrono::milliseconds(FRAME_ACQUIRE_TIMEOUT),
                                                  step_failed("AcquireNextFrame", DXGI_ERROR_WAIT_TIMEOUT));
        !held) {
        return fail(std::move(held.error()));
    }
    AcquiredFrame acquired(duplication.Get());
    if (!desktop_resource) return fail(AppError::screen_capture("Desktop resource is null"));

    ComPtr<ID3D11Texture2D> desktop_texture;
    if (auto cast = queried("Cast to ID3D11Texture2D", desktop_resource.As(&desktop_texture), desktop_texture); !cast) {
        return fail(cast.error());
    }
    D3D11_TEXTURE2D_DESC desktop{};
    desktop_texture->GetDesc(&desktop);

    D3D11_TEXTURE2D_DESC staging_desc{};
    staging_desc.Width = desktop.Width;
    staging_desc.Height = desktop.Height;
    staging_desc.MipLevels = 1;
    staging_desc.ArraySize = 1;
    staging_desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    staging_desc.SampleDesc = {1, 0};
    staging_desc.Usage = D3D11_USAGE_STAGING;
    staging_desc.BindFlags = 0;
    staging_desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    staging_desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    hr = device->CreateTexture2D(&staging_desc, nullptr, staging.GetAddressOf());
    if (FAILED(hr)) return fail(step_failed("CreateTexture2D(staging)", hr));
    if (!staging) return fail(AppError::screen_capture("Staging texture is null"));

    ComPtr<ID3D11Resource> staging_resource;
    if (auto cast = queried("Cast staging to ID3D11Resource", staging.As(&staging_resource), staging_resource); !cast) {
        return fail(cast.error());
    }
    ComPtr<ID3D11Resource> desktop_as_resource;
    if (auto cast = queried("Cast desktop to ID3D11Resource", desktop_texture.As(&desktop_as_resource),
                            desktop_as_resource);
        !cast) {
        return fail(cast.error());
    }

    context->CopyResource(staging_resource.Get(), desktop_as_resource.Get());
    // The desktop may move on as soon as the copy is queued; Map below waits for the copy itself.
    hr = acquired.release();
    if (FAILED(hr)) return fail(step_failed("ReleaseFrame", hr));

    D3D11_MAPPED_SUBRESOURCE mapped{};
    hr = context->Map(staging_resource.Get(), 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) return fail(step_failed("Map(staging)", hr));
    MappedTexture mapping(context.Get(), staging_resource.Get());
    // Each row once, tightly, leaving the row pitch's padding behind, and turned upright; a pitch
    // shorter than a row is refused rather than read past.
    auto picture = screen::pack_upright({static_cast<const std::uint8_t*>(mapped.pData), desktop.Width, desktop.Height,
                                         std::size_t{mapped.RowPitch}},
                                        upright_turn(duplicated.Rotation));
    mapping.unmap();
    if (!picture) return fail(std::move(picture.error()));

    auto owned = std::make_shared<screen::Picture>(std::move(*picture));
    const screen::PixelView view = owned->view();
    return screen::Frame{view, std::move(owned)};
}

}  // namespace vantrel::platform::windows
