#pragma once
// The token file's key in the user's keyring, through the Secret Service on the session bus.
#include <memory>
#include <optional>

#include "platform/linux/aes_gcm.h"
#include "state.h"

namespace vantrel::platform::secrets {

class Keyring {
public:
    // A session with the Secret Service; none when no service answers on the session bus (no bus,
    // or nothing there that owns the service's name).
    static std::optional<Keyring> connect();

    // The key kept for the token file; none when there is none yet, or when what is kept under its
    // name is not a key.
    Result<std::optional<crypto::CipherKey>> find_token_key() const;
    // A new random key, kept in the default collection in place of any earlier one.
    Result<crypto::CipherKey> create_token_key() const;

private:
    struct Service;
    explicit Keyring(std::shared_ptr<Service> service) : service_(std::move(service)) {}
    std::shared_ptr<Service> service_;
};

}  // namespace vantrel::platform::secrets
