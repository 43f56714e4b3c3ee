#pragma once
// Test helpers: decode what the capture produced and look inside the JPEG stream.
#include <openssl/evp.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantrel::screen::probe {

struct Colour {
    int blue, green, red;
};

struct Decoded {
    int width = 0;
    int height = 0;
    int subsampling = -1;        // TJSAMP_*
    int frame_marker = -1;       // 0xC0 baseline, 0xC2 progressive, ...
    int luma_dc_quant = -1;      // first entry of quantisation table 0
    std::vector<std::uint8_t> bgrx;

    [[nodiscard]] Colour at(int x, int y) const {
        const auto* p = &bgrx[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

inline bool near(Colour a, Colour b, int tolerance = 10) {
    return std::abs(a.blue - b.blue) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.red - b.red) <= tolerance;
}

// Walks the marker segments up to the first scan.
inline void read_markers(std::span<const std::uint8_t> jpeg, Decoded& out) {
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const int marker = jpeg[i + 1];
        const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        if (marker == 0xDA) return;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && out.frame_marker < 0) out.frame_marker = marker;
        // DQT: precision/table byte, then 64 entries in zig-zag order, DC first.
        if (marker == 0xDB && i + 6 <= jpeg.size() && (jpeg[i + 4] & 0x0F) == 0) out.luma_dc_quant = jpeg[i + 5];
        i += 2 + length;
    }
}

inline std::optional<Decoded> decode_jpeg(std::span<const std::uint8_t> jpeg) {
    tjhandle handle = tjInitDecompress();
    Decoded out;
    int colourspace = 0;
    bool ok = tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &out.width, &out.height, &out.subsampling,
                                  &colourspace) == 0;
    if (ok) {
        out.bgrx.resize(static_cast<std::size_t>(out.width) * out.height * 4);
        ok = tjDecompress2(handle, jpeg.data(), jpeg.size(), out.bgrx.data(), out.width, 0, out.height, TJPF_BGRX,
                           TJFLAG_ACCURATEDCT) == 0;
    }
    tjDestroy(handle);
    if (!ok) return std::nullopt;
    read_markers(jpeg, out);
    return out;
}

inline std::vector<std::uint8_t> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return {};
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    bytes.resize(static_cast<std::size_t>(n) - padding);
    return bytes;
}

}  // namespace vantrel::screen::probe
