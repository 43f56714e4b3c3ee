#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel::shell {

// One file of the page, stored as a single Brotli stream in the program's read-only data.
struct EmbeddedAsset {
    std::string_view path;                 // request path, e.g. "/index.html"
    std::span<const std::uint8_t> brotli;  // compressed bytes
    std::size_t decoded_size;              // length of the decoded file
};

// The record the start-up hands to the application context: the asset map and the two script
// hashes ("'sha256-<base64>'": first the application bundle, then the on-demand module).
struct EmbeddedAssets {
    std::span<const EmbeddedAsset> entries;
    std::span<const std::string_view> script_hashes;
};

}  // namespace vantrel::shell
