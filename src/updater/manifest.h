#pragma once
// The release manifest the update endpoint serves:
//   {"version": "2.3.0", "notes": "...", "pub_date": "2025-06-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of the .minisig>",
//                                   "size": 12345678}, ...}}
// "notes", "pub_date" and "size" may be left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/semantic_version.h"
#include "shell/types.h"

namespace vantrel::updater {

struct ReleasePackage {
    std::string url;
    std::string signature;
    std::optional<std::uint64_t> size;
};

struct ReleaseManifest {
    shell::SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    nlohmann::json raw;  // the whole document, for the page
    // This platform's entry; none when the release has no package for it.
    std::optional<ReleasePackage> package;
};

// `target` names this platform's entry, such as "linux-x86_64".
shell::ShellResult<ReleaseManifest> parse_manifest(std::string_view text, std::string_view target);

// This build's platform entry name.
std::string_view update_target();

}  // namespace vantrel::updater
