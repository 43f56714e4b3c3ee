#pragma once
// The two fetches of an update, the same on every platform whatever HTTPS client https_get is:
// the release manifest from the first endpoint that serves a valid one, and a package that is
// answered only when it arrived whole and its signature verifies.
#include <cstdint>
#include <string_view>
#include <vector>

#include "updater/https_client.h"
#include "updater/manifest.h"
#include "updater/minisign.h"

namespace vantrel::updater {

shell::ShellResult<ReleaseManifest> fetch_release_manifest(const std::vector<HttpsUrl>& endpoints, std::string_view target,
                                                           const HttpsGetOptions& get);

// `get.max_body_bytes` caps every package; a smaller size in the manifest caps it further.
shell::ShellResult<std::vector<std::uint8_t>> download_verified_package(const ReleasePackage& package, const MinisignPublicKey& key,
                                                                        HttpsGetOptions get);

}  // namespace vantrel::updater
