#include "shell/bridge_key.h"

#include <array>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace vantrel::shell {

ShellResult<std::string> make_bridge_key() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return shell_error("the bridge key could not be made: no random bytes");
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string key;
    key.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        key += digits[byte >> 4U];
        key += digits[byte & 0x0FU];
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key;
}

bool same_bridge_key(std::string_view offered, std::string_view key) {
    return !key.empty() && offered.size() == key.size() && CRYPTO_memcmp(offered.data(), key.data(), key.size()) == 0;
}

}  // namespace vantrel::shell
