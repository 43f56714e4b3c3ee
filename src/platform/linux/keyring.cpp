#include "platform/linux/keyring.h"

#include <libsecret/secret.h>

#include <string>

namespace vantrel::platform::secrets {
namespace {

constexpr const char* KEY_LABEL = "Vantrel sign-in token key";
constexpr const char* KEY_CONTENT_TYPE = "application/octet-stream";
constexpr const char* PURPOSE = "token-file";

const SecretSchema* token_key_schema() {
    static const SecretSchema schema = [] {
        SecretSchema built{};
        built.name = "com.vantrel.app.TokenKey";
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct AttributesFree {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, AttributesFree>;

struct ValueFree {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueFree>;

Attributes token_key_attributes() {
    return Attributes(secret_attributes_build(token_key_schema(), "purpose", PURPOSE, nullptr));
}

AppError keyring_failure(const char* step, const ErrorPtr& error) {
    return AppError::auth(std::string(step) + ": " + (error ? error->message : "no reason given"));
}

}  // namespace

struct Keyring::Service {
    explicit Service(SecretService* service) : handle(service) {}
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ~Service() { g_object_unref(handle); }
    SecretService* handle;
};

std::optional<Keyring> Keyring::connect() {
    // A service of our own rather than libsecret's shared one, so that a keyring that went away
    // since the last call is seen as gone.
    GError* raw = nullptr;
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    const ErrorPtr error(raw);
    if (service == nullptr || error) {
        if (service != nullptr) g_object_unref(service);
        return std::nullopt;
    }
    return Keyring(std::make_shared<Service>(service));
}

Result<std::optional<crypto::CipherKey>> Keyring::find_token_key() const {
    const auto attributes = token_key_attributes();
    GError* raw = nullptr;
    const Value value(secret_service_lookup_sync(service_->handle, token_key_schema(), attributes.get(), nullptr, &raw));
    const ErrorPtr error(raw);
    if (error) return fail(keyring_failure("reading the token key from the keyring", error));
    if (!value) return std::optional<crypto::CipherKey>{};
    gsize length = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
    return crypto::CipherKey::from(std::span(bytes, length));
}

Result<crypto::CipherKey> Keyring::create_token_key() const {
    auto key = crypto::CipherKey::random();
    if (!key) return key;
    const auto bytes = key->bytes();
    const Value value(secret_value_new(reinterpret_cast<const gchar*>(bytes.data()), static_cast<gssize>(bytes.size()), KEY_CONTENT_TYPE));
    const auto attributes = token_key_attributes();
    GError* raw = nullptr;
    const bool stored = secret_service_store_sync(service_->handle, token_key_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                  KEY_LABEL, value.get(), nullptr, &raw);
    const ErrorPtr error(raw);
    if (!stored || error) return fail(keyring_failure("keeping the token key in the keyring", error));
    return key;
}

}  // namespace vantrel::platform::secrets
