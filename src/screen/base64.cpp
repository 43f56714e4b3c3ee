#include "screen/base64.h"

#include <openssl/evp.h>

#include <climits>

namespace vantrel::screen {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.resize((bytes.size() + 2) / 3 * 4);
    // EVP_EncodeBlock takes an int length; feed it in slices of whole three-byte groups so a
    // large input never overflows it, and it never inserts line breaks.
    constexpr std::size_t slice = INT_MAX / 4 / 3 * 3;
    char* out = text.data();
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t n = std::min(slice, bytes.size() - done);
        // It writes a terminating NUL after the text: on the last slice that lands on the
        // string's own terminator, elsewhere on the next slice's first byte, which that slice
        // then overwrites.
        out += EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), bytes.data() + done, static_cast<int>(n));
        done += n;
    }
    return text;
}

}  // namespace vantrel::screen
