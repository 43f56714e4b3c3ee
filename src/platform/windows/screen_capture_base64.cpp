// Base64 for the Windows build, from the system's crypt32 (the cross build has no OpenSSL).
#include <windows.h>

#include <wincrypt.h>

#include <algorithm>
#include <new>

#include "screen/base64.h"

namespace vantrel::screen {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    constexpr DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    // The call takes a 32-bit length: whole three-byte groups at a time, so the pieces join into
    // one unbroken text with padding only at its end.
    constexpr std::size_t slice = std::size_t{3} << 28;
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t done = 0; done < bytes.size();) {
        const auto n = static_cast<DWORD>(std::min(slice, bytes.size() - done));
        DWORD room = 0;
        if (!CryptBinaryToStringA(bytes.data() + done, n, flags, nullptr, &room)) throw std::bad_alloc();
        const std::size_t start = text.size();
        text.resize(start + room);
        DWORD written = room;
        // With valid arguments and room enough the only way this fails is running out of memory.
        if (!CryptBinaryToStringA(bytes.data() + done, n, flags, text.data() + start, &written)) throw std::bad_alloc();
        text.resize(start + written);
        done += n;
    }
    return text;
}

}  // namespace vantrel::screen
