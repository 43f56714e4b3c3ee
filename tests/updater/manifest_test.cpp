#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "updater/https_url.h"
#include "updater/manifest.h"

namespace vantrel {
namespace {

using ::testing::HasSubstr;
using updater::HttpsUrl;
using updater::parse_manifest;

TEST(ReleaseManifest, ReadsThisPlatformsPackage) {
    const auto manifest = parse_manifest(R"({
        "version": "2.3.0-rc.1", "notes": "Faster answers", "pub_date": "2025-06-01T12:00:00Z",
        "platforms": {
          "linux-x86_64": {"url": "https://updates.example/vantrel.tar.gz", "signature": "c2ln", "size": 1234},
          "windows-x86_64": {"url": "https://updates.example/setup.exe", "signature": "d2lu"}
        }})",
                                         "linux-x86_64");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version.text(), "2.3.0-rc.1");
    EXPECT_EQ(manifest->notes, "Faster answers");
    EXPECT_EQ(manifest->pub_date, "2025-06-01T12:00:00Z");
    ASSERT_TRUE(manifest->package);
    EXPECT_EQ(manifest->package->url, "https://updates.example/vantrel.tar.gz");
    EXPECT_EQ(manifest->package->signature, "c2ln");
    EXPECT_EQ(manifest->package->size, 1234u);
    EXPECT_EQ(manifest->raw.at("platforms").size(), 2u);

    const auto windows = parse_manifest(manifest->raw.dump(), "windows-x86_64");
    ASSERT_TRUE(windows && windows->package);
    EXPECT_EQ(windows->package->size, std::nullopt);

    const auto minimal = parse_manifest(R"({"version": "2.3.0", "platforms": {}})", "linux-x86_64");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->notes, std::nullopt);
    EXPECT_EQ(minimal->package, std::nullopt);
}

TEST(ReleaseManifest, RefusesWrongShapes) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"<html>502 Bad Gateway</html>", "not JSON"},
        {"", "not JSON"},
        {R"(["2.3.0"])", "not a JSON object"},
        {R"({"platforms": {}})", "no `version`"},
        {R"({"version": 3, "platforms": {}})", "no `version`"},
        {R"({"version": "v2.3", "platforms": {}})", "version `v2.3` is not a semantic version"},
        {R"({"version": "2.3.0"})", "no `platforms`"},
        {R"({"version": "2.3.0", "notes": 5, "platforms": {}})", "`notes` is not text"},
        {R"({"version": "2.3.0", "platforms": {"linux-x86_64": "https://x"}})", "is not an object"},
        {R"({"version": "2.3.0", "platforms": {"linux-x86_64": {"signature": "s"}}})", "no `url`"},
        {R"({"version": "2.3.0", "platforms": {"linux-x86_64": {"url": "https://x"}}})", "no `signature`"},
        {R"({"version": "2.3.0", "platforms": {"linux-x86_64": {"url": "u", "signature": "s", "size": -1}}})", "`size`"},
        {R"({"version": "2.3.0", "platforms": {"linux-x86_64": {"url": "u", "signature": "s", "size": 1.5}}})", "`size`"},
    };
    for (const auto& [text, error] : cases) {
        const auto manifest = parse_manifest(text, "linux-x86_64");
        ASSERT_FALSE(manifest) << text;
        EXPECT_THAT(manifest.error(), HasSubstr(error)) << text;
    }
}

// The page gets a copy of the whole document, and copying or writing a document recurses once per
// level: one nested a hundred thousand deep (well within the download limit) ended the program.
TEST(ReleaseManifest, RefusesDocumentsNestedTooDeeply) {
    const auto with_extra = [](std::size_t depth) {
        return R"({"version": "2.3.0", "platforms": {}, "extra": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    const auto deepest = parse_manifest(with_extra(63), "linux-x86_64");
    ASSERT_TRUE(deepest) << deepest.error();
    EXPECT_EQ(nlohmann::json(deepest->raw), nlohmann::json::parse(with_extra(63)));

    for (const std::size_t depth : {64, 100'000}) {
        const auto manifest = parse_manifest(with_extra(depth), "linux-x86_64");
        ASSERT_FALSE(manifest) << depth;
        EXPECT_THAT(manifest.error(), HasSubstr("nested deeper than 64 levels"));
    }
}

TEST(HttpsUrl, TakesOnlyHttpsAddresses) {
    const auto url = HttpsUrl::parse("HTTPS://updates.vantrel.app:8443/latest.json?channel=beta#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, "updates.vantrel.app");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->target, "/latest.json?channel=beta");
    EXPECT_EQ(HttpsUrl::parse("https://[::1]/x")->authority(), "[::1]");
    EXPECT_EQ(HttpsUrl::parse("https://h")->target, "/");

    for (const char* bad : {"http://updates.vantrel.app/latest.json", "file:///etc/passwd", "https://", "https://:443/",
                            "https://user:pw@host/", "https://host:0/", "https://host:70000/", "https://host/a b",
                            "https://host/\r\nX-Injected: 1", "//host/x", "https://[::1/"}) {
        EXPECT_FALSE(HttpsUrl::parse(bad)) << bad;
    }
}

TEST(HttpsUrl, ResolvesRedirectLocations) {
    const auto base = *HttpsUrl::parse("https://updates.vantrel.app/releases/latest.json?x=1");
    const struct {
        const char* location;
        const char* resolved;  // empty: refused
    } cases[] = {
        {"https://cdn.vantrel.app/p.tar.gz", "https://cdn.vantrel.app/p.tar.gz"},
        {"//cdn.vantrel.app/p", "https://cdn.vantrel.app/p"},
        {"/v2/latest.json", "https://updates.vantrel.app/v2/latest.json"},
        {"2.3.0.json", "https://updates.vantrel.app/releases/2.3.0.json"},
        {"http://updates.vantrel.app/latest.json", ""},
        {"ftp://updates.vantrel.app/", ""},
    };
    for (const auto& [location, resolved] : cases) {
        const auto next = base.resolve(location);
        EXPECT_EQ(next ? next->text() : "", resolved) << location;
    }
}

}  // namespace
}  // namespace vantrel
