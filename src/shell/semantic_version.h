#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::shell {

// A semantic version: major.minor.patch, an optional pre-release ("-rc.1") and optional build
// metadata ("+sha.5114f85"). Ordering is release precedence: a pre-release sorts before its
// release, and build metadata takes no part in it.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::string build;

    // Nothing when the text is not a semantic version (no leading "v", no leading zeros).
    static std::optional<SemanticVersion> try_parse(std::string_view text);
    static SemanticVersion parse(const std::string& text);  // throws on a malformed constant
    [[nodiscard]] std::string text() const;

    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return (a <=> b) == 0; }
};

}  // namespace vantrel::shell
