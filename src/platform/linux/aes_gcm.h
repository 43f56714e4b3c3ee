#pragma once
// AES-256-GCM sealing of small payloads (OpenSSL).
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/bytes.h"
#include "state.h"

namespace vantrel::platform::crypto {

// A 256-bit key, wiped from memory when it goes.
class CipherKey {
public:
    static constexpr std::size_t SIZE = 32;

    // A new key from the system's random source.
    static Result<CipherKey> random();
    // The key in these bytes; none unless there are exactly SIZE of them.
    static std::optional<CipherKey> from(std::span<const std::uint8_t> bytes);

    CipherKey(const CipherKey& other) = default;
    CipherKey& operator=(const CipherKey& other) = default;
    ~CipherKey();

    [[nodiscard]] std::span<const std::uint8_t, SIZE> bytes() const { return bytes_; }

private:
    CipherKey() = default;
    std::array<std::uint8_t, SIZE> bytes_{};
};

// A fresh random nonce, the ciphertext and the authentication tag, in that order. `associated` is
// authenticated with the data but not part of the result.
Result<Bytes> seal(const CipherKey& key, std::span<const std::uint8_t> associated, std::span<const std::uint8_t> plain);

// The plain data of what seal() made with the same key and associated data; none for anything else
// (another key, a changed byte, a cut-off end).
std::optional<Bytes> open(const CipherKey& key, std::span<const std::uint8_t> associated, std::span<const std::uint8_t> sealed);

}  // namespace vantrel::platform::crypto
