#include "platform/linux/aes_gcm.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace vantrel::platform::crypto {
namespace {

constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

AppError openssl_failure(const char* step) {
    std::string message = std::string(step) + " failed";
    if (const unsigned long code = ERR_get_error(); code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        message += std::string(": ") + text;
    }
    ERR_clear_error();
    return AppError::auth(message);
}

bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

Result<CipherKey> CipherKey::random() {
    CipherKey key;
    if (RAND_bytes(key.bytes_.data(), static_cast<int>(key.bytes_.size())) != 1) return fail(openssl_failure("making a random key"));
    return key;
}

std::optional<CipherKey> CipherKey::from(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != SIZE) return std::nullopt;
    CipherKey key;
    std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
    return key;
}

CipherKey::~CipherKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

Result<Bytes> seal(const CipherKey& key, std::span<const std::uint8_t> associated, std::span<const std::uint8_t> plain) {
    if (!fits_int(plain.size()) || !fits_int(associated.size())) return fail(AppError::auth("the data is too large to protect"));
    Bytes out(NONCE_SIZE + plain.size() + TAG_SIZE);
    if (RAND_bytes(out.data(), NONCE_SIZE) != 1) return fail(openssl_failure("making a nonce"));

    const Context context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), out.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, associated.data(), static_cast<int>(associated.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), out.data() + NONCE_SIZE, &length, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out.data() + NONCE_SIZE + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE, out.data() + NONCE_SIZE + plain.size()) != 1) {
        return fail(openssl_failure("encrypting"));
    }
    return out;
}

std::optional<Bytes> open(const CipherKey& key, std::span<const std::uint8_t> associated, std::span<const std::uint8_t> sealed) {
    if (sealed.size() < NONCE_SIZE + TAG_SIZE || !fits_int(sealed.size()) || !fits_int(associated.size())) return std::nullopt;
    const auto nonce = sealed.first(NONCE_SIZE);
    const auto cipher = sealed.subspan(NONCE_SIZE, sealed.size() - NONCE_SIZE - TAG_SIZE);
    Bytes tag(sealed.end() - TAG_SIZE, sealed.end());
    Bytes plain(cipher.size());

    const Context context(EVP_CIPHER_CTX_new());
    int length = 0;
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nonce.data()) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, associated.data(), static_cast<int>(associated.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), plain.data(), &length, cipher.data(), static_cast<int>(cipher.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), plain.data() + length, &length) == 1;
    ERR_clear_error();
    if (!opened) return std::nullopt;
    return plain;
}

}  // namespace vantrel::platform::crypto
