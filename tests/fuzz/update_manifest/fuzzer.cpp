// The release manifest the update endpoint serves, and what the updater then takes from it: the
// package's signature and address, and the whole document for the page.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "shell/semantic_version.h"
#include "updater/https_url.h"
#include "updater/manifest.h"
#include "updater/minisign.h"

using vantrel::fuzz::check;
namespace updater = vantrel::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest = updater::parse_manifest(vantrel::fuzz::as_text(data, size), "linux-x86_64");
    if (!manifest) return 0;
    check(vantrel::shell::SemanticVersion::try_parse(manifest->version.text()) == manifest->version);
    // The page receives a copy of the document, written as JSON.
    const nlohmann::json for_page = {{"rawJson", manifest->raw}};
    (void)for_page.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!manifest->package) return 0;

    (void)updater::MinisignSignature::parse(manifest->package->signature);
    const auto url = updater::HttpsUrl::parse(manifest->package->url);
    if (url) {
        const auto again = updater::HttpsUrl::parse(url->text());
        check(again && again->host == url->host && again->port == url->port && again->target == url->target);
    }
    // A redirect's Location is as free a text as the package's address.
    static const auto endpoint = *updater::HttpsUrl::parse("https://updates.vantrel.app/releases/latest.json?x=1");
    (void)endpoint.resolve(manifest->package->url);
    return 0;
}
