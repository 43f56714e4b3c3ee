#include "platform/windows/jpeg_wic.h"

#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/windows/failure_text.h"
#include "platform/windows/handles.h"

namespace vantrel::screen {

void JpegImage::EncoderFree::operator()(std::uint8_t* data) const { delete[] data; }

Result<JpegImage> encode_jpeg(const PixelView& pixels) {
    return platform::windows::encode_jpeg_wic(pixels, JPEG_QUALITY);
}

}  // namespace vantrel::screen

namespace vantrel::platform::windows {
namespace {

AppError encoding_failed(std::string_view what) {
    return AppError::screen_capture("JPEG encoding failed: " + std::string(what));
}
AppError call_failed(std::string_view call, HRESULT code) {
    return encoding_failed(std::string(call) + ": " + failure_text(static_cast<std::uint32_t>(code)));
}

// COM for the length of one encoding. A thread already in COM keeps its apartment (a
// single-threaded one serves WIC as well); every successful initialisation, the one that only
// counts up included, is balanced on the way out.
class ComForThisCall {
public:
    ComForThisCall() noexcept : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComForThisCall() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComForThisCall(const ComForThisCall&) = delete;
    ComForThisCall& operator=(const ComForThisCall&) = delete;
    [[nodiscard]] HRESULT status() const noexcept { return result_ == RPC_E_CHANGED_MODE ? S_OK : result_; }

private:
    HRESULT result_;
};

PROPBAG2 option(const wchar_t* name) {
    PROPBAG2 bag{};
    bag.pstrName = const_cast<LPOLESTR>(name);
    return bag;
}

Result<void> set_options(IPropertyBag2* options, int quality) {
    PROPBAG2 names[] = {option(L"ImageQuality"), option(L"JpegYCrCbSubsampling")};
    VARIANT values[2];
    VariantInit(&values[0]);
    V_VT(&values[0]) = VT_R4;
    V_R4(&values[0]) = static_cast<float>(quality) / 100.0f;
    VariantInit(&values[1]);
    V_VT(&values[1]) = VT_UI1;
    V_UI1(&values[1]) = static_cast<BYTE>(WICJpegYCrCbSubsampling420);
    const HRESULT hr = options->Write(2, names, values);
    if (FAILED(hr)) return fail(call_failed("encoder options", hr));
    return {};
}

// The encoded stream's bytes, copied out of its memory into a buffer the image owns.
Result<screen::JpegImage> take_bytes(IStream* stream) {
    STATSTG stat{};
    HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return fail(call_failed("IStream::Stat", hr));
    HGLOBAL memory = nullptr;
    hr = GetHGlobalFromStream(stream, &memory);
    if (FAILED(hr)) return fail(call_failed("GetHGlobalFromStream", hr));
    const auto size = static_cast<std::size_t>(stat.cbSize.QuadPart);
    const void* locked = GlobalLock(memory);
    if (locked == nullptr) return fail(encoding_failed("GlobalLock: " + last_failure_text()));
    auto* bytes = new std::uint8_t[size];
    std::memcpy(bytes, locked, size);
    GlobalUnlock(memory);
    return screen::JpegImage(bytes, size);
}

}  // namespace

Result<screen::JpegImage> encode_jpeg_wic(const screen::PixelView& pixels, int quality) {
    const std::size_t bytes = pixels.row_pitch * pixels.height;
    if (pixels.width > INT_MAX || pixels.height > INT_MAX || bytes > UINT_MAX) {
        return fail(encoding_failed("picture too large"));
    }
    if (pixels.row_pitch < std::size_t{pixels.width} * 4) return fail(encoding_failed("row pitch shorter than a row"));

    const ComForThisCall com;
    if (FAILED(com.status())) return fail(call_failed("CoInitializeEx", com.status()));

    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
    if (FAILED(hr)) return fail(call_failed("WIC imaging factory", hr));

    ComPtr<IStream> stream;
    hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf());
    if (FAILED(hr)) return fail(call_failed("CreateStreamOnHGlobal", hr));

    ComPtr<IWICBitmapEncoder> encoder;
    hr = factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.GetAddressOf());
    if (FAILED(hr)) return fail(call_failed("CreateEncoder", hr));
    hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
    if (FAILED(hr)) return fail(call_failed("IWICBitmapEncoder::Initialize", hr));

    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    hr = encoder->CreateNewFrame(frame.GetAddressOf(), options.GetAddressOf());
    if (FAILED(hr)) return fail(call_failed("CreateNewFrame", hr));
    if (auto set = set_options(options.Get(), quality); !set) return fail(std::move(set.error()));
    hr = frame->Initialize(options.Get());
    if (FAILED(hr)) return fail(call_failed("IWICBitmapFrameEncode::Initialize", hr));
    hr = frame->SetSize(pixels.width, pixels.height);
    if (FAILED(hr)) return fail(call_failed("SetSize", hr));
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    hr = frame->SetPixelFormat(&format);
    if (FAILED(hr)) return fail(call_failed("SetPixelFormat", hr));

    // Described as blue, green, red and an unused byte, so the spare byte is never read as alpha;
    // WriteSource converts to whatever layout the encoder settled on.
    ComPtr<IWICBitmap> source;
    hr = factory->CreateBitmapFromMemory(pixels.width, pixels.height, GUID_WICPixelFormat32bppBGR,
                                         static_cast<UINT>(pixels.row_pitch), static_cast<UINT>(bytes),
                                         const_cast<BYTE*>(pixels.data), source.GetAddressOf());
    if (FAILED(hr)) return fail(call_failed("CreateBitmapFromMemory", hr));
    hr = frame->WriteSource(source.Get(), nullptr);
    if (FAILED(hr)) return fail(call_failed("WriteSource", hr));
    hr = frame->Commit();
    if (FAILED(hr)) return fail(call_failed("IWICBitmapFrameEncode::Commit", hr));
    hr = encoder->Commit();
    if (FAILED(hr)) return fail(call_failed("IWICBitmapEncoder::Commit", hr));

    return take_bytes(stream.Get());
}

}  // namespace vantrel::platform::windows
