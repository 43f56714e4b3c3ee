#include "platform/data_protection.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/linux/aes_gcm.h"
#include "platform/linux/keyring.h"

namespace vantrel::platform {
namespace {

// Tells a sealed token file from a plain one; it is also authenticated with the data.
constexpr std::array<std::uint8_t, 4> MAGIC = {'V', 'T', 'K', 0x01};

// One key per user: two saves at once must not each make one, or the file could end up sealed
// with the key that was replaced.
std::mutex& key_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

Result<std::optional<Bytes>> protect(std::span<const std::uint8_t> data) {
    const auto keyring = secrets::Keyring::connect();
    if (!keyring) return std::optional<Bytes>{};

    std::optional<crypto::CipherKey> key;
    {
        std::lock_guard lock(key_mutex());
        auto found = keyring->find_token_key();
        if (!found) return fail(found.error());
        if (*found) {
            key = std::move(*found);
        } else {
            auto created = keyring->create_token_key();
            if (!created) return fail(created.error());
            key = std::move(*created);
        }
    }
    auto sealed = crypto::seal(*key, MAGIC, data);
    if (!sealed) return fail(sealed.error());
    Bytes content(MAGIC.begin(), MAGIC.end());
    content.insert(content.end(), sealed->begin(), sealed->end());
    return content;
}

std::expected<Bytes, NotProtected> unprotect(std::span<const std::uint8_t> content) {
    if (content.size() < MAGIC.size() || !std::equal(MAGIC.begin(), MAGIC.end(), content.begin())) {
        return std::unexpected(NotProtected{});
    }
    const auto keyring = secrets::Keyring::connect();
    if (!keyring) return std::unexpected(NotProtected{});
    std::optional<crypto::CipherKey> key;
    {
        std::lock_guard lock(key_mutex());
        auto found = keyring->find_token_key();
        if (!found || !*found) return std::unexpected(NotProtected{});
        key = std::move(*found);
    }
    auto plain = crypto::open(*key, MAGIC, content.subspan(MAGIC.size()));
    if (!plain) return std::unexpected(NotProtected{});
    return std::move(*plain);
}

}  // namespace vantrel::platform
