#include "updater/manifest.h"

#include "json/bounded_parse.h"

namespace vantrel::updater {
namespace {

// A manifest is three levels deep; the page gets the whole document, whatever else it holds.
constexpr std::size_t MAX_DEPTH = 64;

shell::ShellResult<std::optional<std::string>> optional_text(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return shell::shell_error(std::string("the release manifest's `") + key + "` is not text");
    return std::optional<std::string>(found->get<std::string>());
}

shell::ShellResult<ReleasePackage> package_of(const nlohmann::json& entry, std::string_view target) {
    const auto where = "the release manifest's package for " + std::string(target);
    if (!entry.is_object()) return shell::shell_error(where + " is not an object");
    ReleasePackage package;
    const auto url = entry.find("url");
    const auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string()) return shell::shell_error(where + " has no `url` text");
    if (signature == entry.end() || !signature->is_string()) return shell::shell_error(where + " has no `signature` text");
    package.url = url->get<std::string>();
    package.signature = signature->get<std::string>();
    if (const auto size = entry.find("size"); size != entry.end() && !size->is_null()) {
        if (!size->is_number_unsigned()) return shell::shell_error(where + " has a `size` that is not a whole number of bytes");
        package.size = size->get<std::uint64_t>();
    }
    return package;
}

}  // namespace

shell::ShellResult<ReleaseManifest> parse_manifest(std::string_view text, std::string_view target) {
    auto read = json::parse_bounded(text, MAX_DEPTH);
    if (!read) return shell::shell_error("the release manifest is not JSON we can read: " + read.error());
    auto& document = *read;
    if (!document.is_object()) return shell::shell_error("the release manifest is not a JSON object");

    ReleaseManifest manifest;
    const auto version = document.find("version");
    if (version == document.end() || !version->is_string()) return shell::shell_error("the release manifest has no `version` text");
    auto parsed = shell::SemanticVersion::try_parse(version->get<std::string>());
    if (!parsed) {
        return shell::shell_error("the release manifest's version `" + version->get<std::string>() + "` is not a semantic version");
    }
    manifest.version = std::move(*parsed);
    auto notes = optional_text(document, "notes");
    if (!notes) return std::unexpected(notes.error());
    auto date = optional_text(document, "pub_date");
    if (!date) return std::unexpected(date.error());
    manifest.notes = std::move(*notes);
    manifest.pub_date = std::move(*date);

    const auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object()) return shell::shell_error("the release manifest has no `platforms` object");
    if (const auto entry = platforms->find(std::string(target)); entry != platforms->end()) {
        auto package = package_of(*entry, target);
        if (!package) return std::unexpected(package.error());
        manifest.package = std::move(*package);
    }
    manifest.raw = std::move(document);
    return manifest;
}

std::string_view update_target() {
#if defined(_WIN32)
    return "windows-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-x86_64";
#endif
}

}  // namespace vantrel::updater
