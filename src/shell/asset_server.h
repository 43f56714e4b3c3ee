#pragma once
#include <string>
#include <string_view>

#include "shell/embedded_assets.h"

namespace vantrel::shell {

struct AssetResponse {
    int status = 200;
    std::string media_type;
    std::string body;
};

// Answers one request path from the embedded map: the decoded file with its media type, 404 for a
// path the map does not hold, 500 when the stored bytes do not decode to exactly the recorded size
// (never a partial 200).
AssetResponse serve_asset(const EmbeddedAssets& assets, std::string_view request_path);

std::string_view media_type_for(std::string_view path);

}  // namespace vantrel::shell
