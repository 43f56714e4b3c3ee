// A minisign signature (a package's, from the release manifest) or public key (a build setting),
// in its file form or as Base64; a signature that reads is then checked as the updater checks it.
#include <string_view>

#include "fuzz_support.h"
#include "updater/minisign.h"

namespace updater = vantrel::updater;

namespace {

// The key that signed the seeds, over the bytes "hello\n".
constexpr std::string_view SEED_KEY = "untrusted comment: minisign public key 432B7973377AE96F\n"
                                      "RWRv6Xo3c3krQ04k0M32gesaBHYIeixpfhFvnBNaSI4vFB06gFe080YY\n";
constexpr std::string_view SEED_DATA = "hello\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = vantrel::fuzz::as_text(data, size);
    if (const auto key = updater::MinisignPublicKey::parse(text)) (void)updater::key_id_text(key->key_id);
    const auto signature = updater::MinisignSignature::parse(text);
    if (!signature) return 0;
    static const auto key = *updater::MinisignPublicKey::parse(SEED_KEY);
    const auto bytes = vantrel::fuzz::as_bytes(SEED_DATA);
    (void)updater::verify_minisign(bytes, *signature, key);
    return 0;
}
