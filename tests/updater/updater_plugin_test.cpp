#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <mutex>

#include "support/release_server.h"
#include "support/speech_server.h"
#include "support/signing.h"
#include "support/test_app.h"
#include "updater/updater_plugin.h"

namespace vantrel {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using test::ReleaseServer;
using test::Route;

class RecordingInstaller final : public updater::PackageInstaller {
public:
    shell::ShellResult<void> install(std::span<const std::uint8_t> package) override {
        std::lock_guard lock(mutex);
        installed.emplace_back(package.begin(), package.end());
        return {};
    }
    std::vector<std::string> packages() const {
        std::lock_guard lock(mutex);
        return installed;
    }
    mutable std::mutex mutex;
    std::vector<std::string> installed;
};

const std::string PACKAGE = "new program " + std::string(300000, 'p');

class UpdaterTest : public ::testing::Test {
protected:
    // The program at 2.2.0 against a release manifest on the stand-in update host.
    std::unique_ptr<testing::TestApp> start(json endpoints = {},
                                            std::uint64_t max_package_bytes = updater::UpdaterOptions{}.max_package_bytes) {
        if (endpoints.is_null()) endpoints = json::array({server.url("/latest.json")});
        shell::AppBuilder builder;
        builder.plugin(updater::make_updater_plugin({installer, "linux-x86_64", server.ca_pem(), max_package_bytes}));
        const json settings = {{"endpoints", endpoints}, {"pubkey", test::base64(signer.public_key_file())}};
        testing::TestLaunch launch;
        launch.adjust_context = [settings](shell::AppContext& context) { context.plugin_settings["updater"] = settings; };
        return std::make_unique<testing::TestApp>(std::move(launch), std::move(builder));
    }

    json release(const std::string& version, const std::string& package_path = "/vantrel-2.3.0.AppImage",
                 std::optional<std::size_t> size = PACKAGE.size(), const std::string& signature = "") const {
        json entry = {{"url", server.url(package_path)},
                      {"signature", signature.empty() ? test::base64(signer.sign(PACKAGE)) : signature}};
        if (size) entry["size"] = *size;
        return {{"version", version},
                {"notes", "Faster answers"},
                {"pub_date", "2025-06-01T12:00:00Z"},
                {"platforms", {{"linux-x86_64", entry}}}};
    }

    void publish(const json& manifest, const std::string& package = PACKAGE) {
        server.serve("/latest.json", manifest.dump());
        server.serve("/vantrel-2.3.0.AppImage", package);
    }

    // Checks, then downloads and installs what the check found.
    testing::CallOutcome update(testing::TestApp& app, json extra = json::object()) {
        const auto checked = app.call("plugin:updater|check");
        EXPECT_TRUE(checked.ok) << checked.value;
        if (!checked.ok || checked.value.is_null()) return checked;
        extra["rid"] = checked.value.at("rid");
        return app.call("plugin:updater|download_and_install", extra);
    }

    ReleaseServer server;
    test::TestSigner signer;
    std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
};

TEST_F(UpdaterTest, OffersANewerReleaseAndInstallsItWithProgress) {
    publish(release("2.3.0"));
    auto app = start();
    const auto checked = app->call("plugin:updater|check");
    ASSERT_TRUE(checked.ok) << checked.value;
    EXPECT_EQ(checked.value.at("version"), "2.3.0");
    EXPECT_EQ(checked.value.at("currentVersion"), "2.2.0");
    EXPECT_EQ(checked.value.at("date"), "2025-06-01T12:00:00Z");
    EXPECT_EQ(checked.value.at("body"), "Faster answers");
    EXPECT_EQ(checked.value.at("rawJson").at("version"), "2.3.0");

    std::mutex mutex;
    std::vector<json> events;
    app->handle().listen(updater::progress_channel_event(7), [&](const json& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    });
    const auto installed = app->call("plugin:updater|download_and_install", json{{"rid", checked.value.at("rid")}, {"onEvent", 7}});
    ASSERT_TRUE(installed.ok) << installed.value;
    EXPECT_EQ(installer->packages(), std::vector<std::string>{PACKAGE});

    std::lock_guard lock(mutex);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"data", {{"contentLength", PACKAGE.size()}}}}));
    EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].at("event"), "Progress");
        sum += events[i].at("data").at("chunkLength").get<std::uint64_t>();
        EXPECT_EQ(events[i].at("data").at("downloaded"), sum);
    }
    EXPECT_EQ(sum, PACKAGE.size());
}

TEST_F(UpdaterTest, AnswersNullWithoutANewerRelease) {
    auto app = start();
    for (const char* version : {"2.2.0", "2.1.9", "2.2.0-rc.1", "2.2.0+rebuild.1", "1.99.99"}) {
        publish(release(version));
        const auto checked = app->call("plugin:updater|check");
        ASSERT_TRUE(checked.ok) << version << ": " << checked.value;
        EXPECT_TRUE(checked.value.is_null()) << version;
    }
    EXPECT_TRUE(installer->packages().empty());
}

TEST_F(UpdaterTest, FollowsRedirectsWithinTheLimitAndOnlyToHttps) {
    server.redirect("/latest.json", 302, "releases/latest.json");
    // The file name the signature is checked against is the manifest's, wherever that leads.
    server.serve("/releases/latest.json", release("2.3.0", "/download/2.3.0/vantrel-2.3.0.AppImage").dump());
    server.redirect("/download/2.3.0/vantrel-2.3.0.AppImage", 307, server.url("/cdn/blob-5f3a"));
    server.serve("/cdn/blob-5f3a", PACKAGE);
    auto app = start();
    ASSERT_TRUE(update(*app).ok);
    EXPECT_EQ(installer->packages(), std::vector<std::string>{PACKAGE});

    server.redirect("/loop", 301, "/loop");
    server.redirect("/plain", 302, "http://localhost:" + std::to_string(server.port()) + "/latest.json");
    for (const auto& [endpoint, error] : {std::pair{"/loop", "too many redirects"}, std::pair{"/plain", "only https"}}) {
        auto refused = start(json::array({server.url(endpoint)}));
        const auto checked = refused->call("plugin:updater|check");
        ASSERT_FALSE(checked.ok) << endpoint;
        EXPECT_THAT(checked.value.get<std::string>(), HasSubstr(error));
    }
}

TEST_F(UpdaterTest, RefusesBadPackagesAndInstallsNothing) {
    const test::TestSigner stranger({9, 9, 9, 9, 9, 9, 9, 9});
    const test::TestSigner same_id_other_key;
    auto tampered = PACKAGE;
    tampered[100] = 'q';
    const struct {
        const char* name;
        json manifest;
        Route package;
        const char* error;
    } cases[] = {
        {"tampered", release("2.3.0"), {200, {}, tampered, {}}, "Signature verification failed"},
        {"another key's key id", release("2.3.0", "/vantrel-2.3.0.AppImage", PACKAGE.size(), test::base64(stranger.sign(PACKAGE))),
         {200, {}, PACKAGE, {}}, "signed with another key"},
        {"another key", release("2.3.0", "/vantrel-2.3.0.AppImage", PACKAGE.size(), test::base64(same_id_other_key.sign(PACKAGE))),
         {200, {}, PACKAGE, {}}, "does not verify"},
        {"malformed signature", release("2.3.0", "/vantrel-2.3.0.AppImage", PACKAGE.size(), "bm90IGEgc2lnbmF0dXJl"),
         {200, {}, PACKAGE, {}}, "malformed package signature"},
        {"larger than the manifest says", release("2.3.0", "/vantrel-2.3.0.AppImage", PACKAGE.size() - 1),
         {200, {}, PACKAGE, {}}, "larger than"},
        {"shorter than the manifest says", release("2.3.0", "/vantrel-2.3.0.AppImage", PACKAGE.size() + 1),
         {200, {}, PACKAGE, {}}, "truncated"},
        {"dropped download", release("2.3.0", "/vantrel-2.3.0.AppImage", std::nullopt), {200, {}, PACKAGE, 100000}, "broke off"},
        {"missing package", release("2.3.0"), {404, {}, "gone", {}}, "HTTP 404"},
    };
    for (const auto& [name, manifest, package, error] : cases) {
        SCOPED_TRACE(name);
        server.serve("/latest.json", manifest.dump());
        server.serve("/vantrel-2.3.0.AppImage", package);
        auto app = start();
        const auto outcome = update(*app);
        ASSERT_FALSE(outcome.ok);
        EXPECT_THAT(outcome.value.get<std::string>(), HasSubstr(error));
    }
    EXPECT_TRUE(installer->packages().empty());
}

// The manifest is not signed, so the size it gives may lower the cap on the download but never
// raise it above the program's own.
TEST_F(UpdaterTest, TheManifestsSizeNeverRaisesTheDownloadCap) {
    publish(release("2.3.0"));
    auto app = start({}, 1000);
    const auto outcome = update(*app);
    ASSERT_FALSE(outcome.ok);
    EXPECT_THAT(outcome.value.get<std::string>(), HasSubstr("larger than 1000 bytes"));
    EXPECT_TRUE(installer->packages().empty());
}

TEST_F(UpdaterTest, APackageSignedForAnotherFileIsRefused) {
    const struct {
        const char* path;
        const char* trusted_comment;
        bool installed;
    } cases[] = {
        {"/vantrel-2.3.0.AppImage", "timestamp:1700000000\tfile:vantrel-2.3.0.AppImage\thashed", true},
        {"/vantrel-2.3.0.AppImage", "vantrel test release", true},
        {"/v/vantrel%202.3.0.AppImage", "timestamp:1700000000\tfile:vantrel 2.3.0.AppImage", true},
        {"/vantrel-2.3.0.AppImage", "timestamp:1700000000\tfile:vantrel-2.1.0.AppImage", false},
        {"/vantrel-2.3.0.AppImage", "timestamp:1700000000\tfile:", false},
        {"/vantrel-2.3.0.AppImage", "file:VANTREL-2.3.0.APPIMAGE", false},
        {"/vantrel-2.3.0.AppImage", "timestamp:1700000000\tfile:releases/vantrel-2.3.0.AppImage", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trusted_comment);
        installer = std::make_shared<RecordingInstaller>();
        server.serve("/latest.json", release("2.3.0", c.path, PACKAGE.size(), test::base64(signer.sign(PACKAGE, true, c.trusted_comment))).dump());
        server.serve(c.path, PACKAGE);
        auto app = start();
        const auto outcome = update(*app);
        EXPECT_EQ(outcome.ok, c.installed) << outcome.value;
        if (!c.installed) {
            EXPECT_EQ(outcome.value, "Signature verification failed: the signature names another file than the package's address");
        }
        EXPECT_EQ(installer->packages().size(), c.installed ? 1u : 0u);
    }
}

TEST_F(UpdaterTest, ReportsAFailedCheck) {
    auto unreachable = start(json::array({"https://localhost:" + std::to_string(test::refused_port()) + "/latest.json"}));
    EXPECT_THAT(unreachable->call("plugin:updater|check").value.get<std::string>(), HasSubstr("could not connect"));

    json without_linux = release("2.3.0");
    without_linux["platforms"].erase("linux-x86_64");
    const struct {
        Route manifest;
        const char* error;
    } cases[] = {
        {{200, {}, "<html>oops</html>", {}}, "not JSON"},
        {{200, {}, R"({"version": "2.3.0", "platforms": []})", {}}, "no `platforms` object"},
        {{200, {}, R"({"version": "latest", "platforms": {}})", {}}, "not a semantic version"},
        {{500, {}, "busy", {}}, "HTTP 500"},
        {{200, {}, std::string(2 << 20, ' '), {}}, "larger than"},
        {{200, {}, without_linux.dump(), {}}, "no package for linux-x86_64"},
    };
    auto app = start();
    for (const auto& [manifest, error] : cases) {
        server.serve("/latest.json", manifest);
        const auto checked = app->call("plugin:updater|check");
        ASSERT_FALSE(checked.ok) << error;
        EXPECT_THAT(checked.value.get<std::string>(), HasSubstr(error));
    }
}

TEST_F(UpdaterTest, TriesTheNextEndpointWhenOneFails) {
    publish(release("2.3.0"));
    auto app = start(json::array({server.url("/missing.json"), server.url("/latest.json")}));
    const auto checked = app->call("plugin:updater|check");
    ASSERT_TRUE(checked.ok) << checked.value;
    EXPECT_EQ(checked.value.at("version"), "2.3.0");
}

TEST_F(UpdaterTest, DownloadAndInstallAreSeparateSteps) {
    publish(release("2.3.0"));
    auto app = start();
    EXPECT_THAT(app->call("plugin:updater|download", json{{"rid", 99}}).value.get<std::string>(), HasSubstr("no such update"));
    const auto rid = app->call("plugin:updater|check").value.at("rid");
    EXPECT_THAT(app->call("plugin:updater|install", json{{"rid", rid}}).value.get<std::string>(), HasSubstr("not been downloaded"));
    EXPECT_TRUE(app->call("plugin:updater|download", json{{"rid", rid}}).ok);
    EXPECT_TRUE(installer->packages().empty());
    EXPECT_TRUE(app->call("plugin:updater|install", json{{"rid", rid}}).ok);
    EXPECT_EQ(installer->packages().size(), 1u);
}

TEST_F(UpdaterTest, FaultySettingsAreReportedByEveryCall) {
    shell::AppBuilder builder;
    builder.plugin(updater::make_updater_plugin({installer, "linux-x86_64", server.ca_pem()}));
    const json settings = {{"endpoints", {"http://updates.vantrel.app/latest.json"}}, {"pubkey", "x"}};
    testing::TestLaunch launch;
    launch.adjust_context = [&](shell::AppContext& context) { context.plugin_settings["updater"] = settings; };
    testing::TestApp app(std::move(launch), std::move(builder));
    const auto checked = app.call("plugin:updater|check");
    ASSERT_FALSE(checked.ok);
    EXPECT_THAT(checked.value.get<std::string>(), HasSubstr("only https"));
}

}  // namespace
}  // namespace vantrel
