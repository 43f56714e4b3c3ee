#pragma once
// Brotli bytes of a text, for the pages and assets that tests and benchmarks serve as the program
// serves its embedded page.
#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::testing {

inline std::vector<std::uint8_t> brotli(const std::string& text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

}  // namespace vantrel::testing
