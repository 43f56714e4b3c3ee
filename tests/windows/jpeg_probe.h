/*
 * Turns capture text into JPEG bytes with base64_decode, then checks them two ways.
 * read_frame_header walks the marker segments to the start-of-frame and reports what it declares.
 * decode_jpeg converts the image through WIC into packed blue-green-red-alpha rows, which
 * Decoded::at samples and close_to compares. decode_jpeg needs COM on the calling thread, which a
 * ComScope held by the test provides.
 */
#pragma once
// Test helpers: undo the capture's Base64, decode its JPEG with WIC, and read the JPEG's frame
// header directly, so the checks do not rest on what a decoder chooses to report.
#include <windows.h>

#include <objbase.h>
#include <wincodec.h>
#include <wincrypt.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/windows/handles.h"

namespace vantrel::platform::windows::testing {

struct Colour {
    int blue, green, red;
};

// Each channel may differ by up to tolerance on its own, which absorbs the small shifts lossy
// compression leaves in a flat area.
inline bool close_to(Colour a, Colour b, int tolerance = 12) {
    return std::abs(a.blue - b.blue) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.red - b.red) <= tolerance;
}

struct Decoded {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint8_t> bgra;

    [[nodiscard]] Colour at(UINT x, UINT y) const {
        // Rows are packed at width*4 bytes with no padding, so in a 96-wide image pixel (24,16)
        // starts at (16*96+24)*4 = 6240. x and y must lie inside the image, and the alpha byte is
        // not read.
        const auto* p = &bgra[(std::size_t{y} * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

// What the start-of-frame segment says.
struct FrameHeader {
    int marker = -1;  // 0xC0 baseline, 0xC2 progressive, ...
    int components = 0;
    int width = 0;
    int height = 0;
    std::vector<int> sampling;  // per component, horizontal * 16 + vertical
};

inline std::optional<FrameHeader> read_frame_header(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const int marker = jpeg[i + 1];
        // The length counts its own two bytes but not the marker, so the next marker is at i + 2 +
        // length: a segment at 2 with length 16 is followed by one at 20.
        const std::size_t length = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (i + 2 + length > jpeg.size()) return std::nullopt;
        // Start-of-frame markers are 0xC0 to 0xCF without 0xC4, 0xC8 and 0xCC, which JPEG gives to
        // other segments; the first one found ends the walk.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            const auto* s = &jpeg[i + 4];
            FrameHeader header{marker, s[5], s[3] << 8 | s[4], s[1] << 8 | s[2], {}};
            // After precision, height, width and count, each component takes three bytes
            // (identifier, sampling, table), and only those inside the segment are read: with
            // three components the length is 17, and the last sampling byte, s[13], passes.
            for (int c = 0; c < header.components && 6 + 3 * c + 1 < static_cast<int>(length); ++c) {
                header.sampling.push_back(s[6 + 3 * c + 1]);
            }
            return header;
        }
        i += 2 + length;
    }
    return std::nullopt;
}

inline std::vector<std::uint8_t> base64_decode(const std::string& text) {
    // The first call, with no buffer, only asks for the size; the second fills the buffer and
    // reports the bytes written, which the resize keeps. Either failure gives an empty vector.
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr)) {
        return {};
    }
    std::vector<std::uint8_t> bytes(size);
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, bytes.data(), &size,
                              nullptr, nullptr)) {
        return {};
    }
    bytes.resize(size);
    return bytes;
}

// Decodes to 32-bit blue-green-red-alpha rows. The caller has COM on its thread.
inline std::optional<Decoded> decode_jpeg(std::span<const std::uint8_t> jpeg) {
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)))) {
        return std::nullopt;
    }
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    Decoded out;
    // The chain stops at the first failing call; the converter turns whatever format the decoder
    // gives into the layout Decoded::at expects.
    const bool ok =
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(jpeg.data()), static_cast<DWORD>(jpeg.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&out.width, &out.height)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                        0.0, WICBitmapPaletteTypeCustom));
    if (!ok) return std::nullopt;
    out.bgra.resize(std::size_t{out.width} * out.height * 4);
    if (FAILED(converter->CopyPixels(nullptr, out.width * 4, static_cast<UINT>(out.bgra.size()), out.bgra.data()))) {
        return std::nullopt;
    }
    return out;
}

// COM for one test's decoding.
struct ComScope {
    // CoUninitialize runs only when this call succeeded, S_FALSE for an already initialised thread
    // included, so the thread's COM count stays balanced.
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~ComScope() {
        if (SUCCEEDED(result)) CoUninitialize();
    }
};

}  // namespace vantrel::platform::windows::testing
