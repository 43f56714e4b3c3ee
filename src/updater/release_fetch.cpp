#include "updater/release_fetch.h"

#include <algorithm>
#include <string>

namespace vantrel::updater {

shell::ShellResult<ReleaseManifest> fetch_release_manifest(const std::vector<HttpsUrl>& endpoints, std::string_view target,
                                                           const HttpsGetOptions& get) {
    std::string last_failure;
    for (const auto& endpoint : endpoints) {
        auto fetched = https_get(endpoint, get);
        if (!fetched) {
            last_failure = fetched.error();
            continue;
        }
        const std::string_view text(reinterpret_cast<const char*>(fetched->body.data()), fetched->body.size());
        auto manifest = parse_manifest(text, target);
        if (manifest) return manifest;
        last_failure = manifest.error();
    }
    return shell::shell_error("Could not fetch a valid release manifest: " + last_failure);
}

shell::ShellResult<std::vector<std::uint8_t>> download_verified_package(const ReleasePackage& package, const MinisignPublicKey& key,
                                                                        HttpsGetOptions get) {
    auto signature = MinisignSignature::parse(package.signature);
    if (!signature) return std::unexpected(signature.error());
    auto url = HttpsUrl::parse(package.url);
    if (!url) return std::unexpected(url.error());
    // The manifest is not signed: its size may narrow the cap, never widen it.
    if (package.size) get.max_body_bytes = std::min(get.max_body_bytes, *package.size);

    auto fetched = https_get(*url, get);
    if (!fetched) return shell::shell_error("Download failed: " + fetched.error());
    auto& bytes = fetched->body;
    if (package.size && bytes.size() != *package.size) {
        return shell::shell_error("Download failed: the package is truncated (" + std::to_string(bytes.size()) + " of " +
                                  std::to_string(*package.size) + " bytes)");
    }
    if (auto verified = verify_minisign(bytes, *signature, key); !verified) {
        return shell::shell_error("Signature verification failed: " + verified.error());
    }
    // The manifest's version is not signed; the signed file name ties the package to the
    // release it was made for, so an older signed package cannot pass as a newer one.
    if (const auto signed_name = signed_file_name(signature->trusted_comment); signed_name && *signed_name != url->file_name()) {
        return shell::shell_error("Signature verification failed: the signature names another file than the package's address");
    }
    return std::move(bytes);
}

}  // namespace vantrel::updater
