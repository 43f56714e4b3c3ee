// The updater's Windows road: the manifest and the package fetched over WinHTTP from the release
// stand-in that the lane runs on the Linux side, and the package verified with libsodium. The
// stand-in's CA is made a root of this Wine prefix's user store for the run, so WinHTTP accepts
// it by the system's own checks, as it would a public release host.
#include <winsock2.h>
#include <windows.h>

#include <wincrypt.h>
#include <ws2tcpip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <winhttp.h>

#include <nlohmann/json.hpp>

#include "support/test_signer.h"
#include "updater/release_fetch.h"

namespace vantrel::updater {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The folder the lane's release stand-in serves from, with its port and CA beside it.
struct StandIn {
    fs::path files;
    std::string port;
    std::string ca_pem;
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::optional<StandIn> lane_stand_in() {
    const char* folder = std::getenv("VANTREL_RELEASE_STAND_IN");
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    StandIn found{fs::path(folder) / "files", read_text(fs::path(folder) / "port"), read_text(fs::path(folder) / "ca.pem")};
    while (!found.port.empty() && (found.port.back() == '\n' || found.port.back() == '\r')) found.port.pop_back();
    return found;
}

struct StoreClose {
    void operator()(HCERTSTORE store) const noexcept { CertCloseStore(store, 0); }
};

// The CA as a root of the current user's store for the length of the run; deleted again at the end.
// Only ever done in the lane's throw-away Wine prefix.
class TrustedRoot final : public ::testing::Environment {
public:
    void SetUp() override {
        const auto stand_in = lane_stand_in();
        ASSERT_TRUE(stand_in) << "the lane names no release stand-in (VANTREL_RELEASE_STAND_IN)";
        const auto& pem = stand_in->ca_pem;
        DWORD size = 0;
        ASSERT_TRUE(CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                         nullptr, nullptr));
        std::vector<BYTE> der(size);
        ASSERT_TRUE(CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                         nullptr, nullptr));
        store_.reset(CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root"));
        ASSERT_TRUE(store_) << GetLastError();
        ASSERT_TRUE(CertAddEncodedCertificateToStore(store_.get(), X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING,
                                                     &added_))
            << GetLastError();
        // Wine keeps a registry store's changes until they are committed; the chain engine that
        // WinHTTP opens later reads the registry.
        ASSERT_TRUE(CertControlStore(store_.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr)) << GetLastError();
    }
    void TearDown() override {
        if (added_ == nullptr) return;
        EXPECT_TRUE(CertDeleteCertificateFromStore(added_)) << GetLastError();  // frees the context too
        added_ = nullptr;
        EXPECT_TRUE(CertControlStore(store_.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr)) << GetLastError();
    }

private:
    std::unique_ptr<void, StoreClose> store_;
    PCCERT_CONTEXT added_ = nullptr;
};

const auto* const trusted_root = ::testing::AddGlobalTestEnvironment(new TrustedRoot);

const std::string PACKAGE = "MZ new installer " + std::string(200000, 'i');

class UpdateFetch : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = lane_stand_in();
        ASSERT_TRUE(found);
        stand_in = std::move(*found);
        key = MinisignPublicKey::parse(test::base64(signer.public_key_file())).value();
    }

    [[nodiscard]] std::string url(const std::string& host, const std::string& path) const {
        return "https://" + host + ":" + stand_in.port + path;
    }

    void put(const std::string& name, const std::string& content) const {
        std::ofstream out(stand_in.files / name, std::ios::binary | std::ios::trunc);
        out << content;
        ASSERT_TRUE(out.flush()) << name;
    }

    // Publishes a release whose manifest signs PACKAGE, with `served` as the package's bytes.
    std::vector<HttpsUrl> publish(const std::string& name, const std::string& served) const {
        const auto signature = signer.sign(PACKAGE, true, "timestamp:1700000000\tfile:" + name + ".exe");
        const nlohmann::json manifest = {
            {"version", "2.3.0"},
            {"platforms",
             {{"windows-x86_64",
               {{"url", url("localhost", "/" + name + ".exe")}, {"signature", test::base64(signature)}, {"size", served.size()}}}}}};
        put(name + ".json", manifest.dump());
        put(name + ".exe", served);
        return {HttpsUrl::parse(url("localhost", "/" + name + ".json")).value()};
    }

    StandIn stand_in;
    test::TestSigner signer;
    MinisignPublicKey key;
    HttpsGetOptions get;
};

TEST_F(UpdateFetch, VerifiesASignedReleaseAndRefusesATamperedOne) {
    auto tampered = PACKAGE;
    tampered[1000] = 'j';
    const struct {
        const char* name;
        std::string served;
        const char* error;  // none: verified
    } cases[] = {
        {"signed", PACKAGE, nullptr},
        {"tampered", tampered, "Signature verification failed"},
    };
    for (const auto& [name, served, error] : cases) {
        SCOPED_TRACE(name);
        const auto release = fetch_release_manifest(publish(name, served), "windows-x86_64", get);
        ASSERT_TRUE(release) << release.error();
        EXPECT_EQ(release->version.text(), "2.3.0");
        ASSERT_TRUE(release->package);

        std::uint64_t last_progress = 0;
        auto download = get;
        download.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t>) { last_progress = received; };
        const auto package = download_verified_package(*release->package, key, download);
        EXPECT_EQ(last_progress, served.size());
        if (error == nullptr) {
            ASSERT_TRUE(package) << package.error();
            EXPECT_EQ(std::string(package->begin(), package->end()), PACKAGE);
        } else {
            ASSERT_FALSE(package);
            EXPECT_THAT(package.error(), HasSubstr(error));
        }
    }
}

// The stand-in's certificate names "localhost" only: reached by its address, the system's name
// check refuses it, as it refuses any host whose certificate is not its own.
TEST_F(UpdateFetch, RefusesAServerWhoseCertificateNamesAnotherHost) {
    publish("by-address", PACKAGE);
    const auto fetched = https_get(HttpsUrl::parse(url("127.0.0.1", "/by-address.json")).value(), get);
    ASSERT_FALSE(fetched);
    EXPECT_THAT(fetched.error(), HasSubstr("TLS handshake with 127.0.0.1"));
}

TEST_F(UpdateFetch, ReportsAMissingFileAndABodyOverTheCap) {
    publish("limits", PACKAGE);
    const auto missing = https_get(HttpsUrl::parse(url("localhost", "/absent.json")).value(), get);
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error(), HasSubstr("HTTP 404"));

    auto small = get;
    small.max_body_bytes = 1000;
    const auto large = https_get(HttpsUrl::parse(url("localhost", "/limits.exe")).value(), small);
    ASSERT_FALSE(large);
    EXPECT_THAT(large.error(), HasSubstr("larger than 1000 bytes"));
}

// A proxy of our own on 127.0.0.1 that takes one request, keeps its first line and refuses it.
class RefusingProxy {
public:
    RefusingProxy() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RefusingProxy() {
        closesocket(listener_);  // ends a wait in accept
        if (thread_.joinable()) thread_.join();
        WSACleanup();
    }
    [[nodiscard]] unsigned short port() const { return port_; }
    // The request's first line, once the request has come.
    [[nodiscard]] std::string request_line() {
        if (thread_.joinable()) thread_.join();
        return line_;
    }

private:
    void serve() {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        timeval patience{60, 0};
        if (select(0, &readable, nullptr, nullptr, &patience) != 1) return;
        const SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        std::string head;
        char block[512];
        int got = 0;
        while (head.find("\r\n") == std::string::npos && (got = recv(client, block, sizeof block, 0)) > 0) head.append(block, got);
        line_ = head.substr(0, head.find("\r\n"));
        const char refusal[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send(client, refusal, sizeof refusal - 1, 0);
        closesocket(client);
    }

    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::thread thread_;
    std::string line_;
};

// The user's proxy settings, as the system's settings pages store them, naming one proxy for the
// length of a test; taken away again at the end.
class UserProxySetting {
public:
    explicit UserProxySetting(const std::string& proxy) {
        std::vector<BYTE> blob;
        const auto put = [&](DWORD value) { blob.insert(blob.end(), reinterpret_cast<BYTE*>(&value), reinterpret_cast<BYTE*>(&value) + 4); };
        put(0x46);  // the settings' version
        put(1);     // changes so far
        put(0x3);   // direct, and through the named proxy
        put(static_cast<DWORD>(proxy.size()));
        blob.insert(blob.end(), proxy.begin(), proxy.end());
        put(0);  // no bypass list
        put(0);  // no configuration script
        blob.resize(blob.size() + 32, 0);
        ok_ = RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr) == ERROR_SUCCESS &&
              RegSetValueExW(key_, kValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
    }
    ~UserProxySetting() {
        if (key_ == nullptr) return;
        RegDeleteValueW(key_, kValue);
        RegCloseKey(key_);
    }
    [[nodiscard]] bool ok() const { return ok_; }

private:
    static constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr wchar_t kValue[] = L"DefaultConnectionSettings";
    HKEY key_ = nullptr;
    bool ok_ = false;
};

// A proxy that the user's settings name is the one a request goes through; WinHTTP's own
// default (netsh winhttp) names none here.
TEST_F(UpdateFetch, GoesThroughTheProxyTheUsersSettingsName) {
    RefusingProxy proxy;
    ASSERT_NE(proxy.port(), 0);
    const UserProxySetting setting("127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_TRUE(setting.ok());
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG read{};
    ASSERT_TRUE(WinHttpGetIEProxyConfigForCurrentUser(&read));
    const bool named = read.lpszProxy != nullptr;
    for (auto* text : {read.lpszProxy, read.lpszProxyBypass, read.lpszAutoConfigUrl}) GlobalFree(text);
    ASSERT_TRUE(named) << "this system does not read the settings' proxy";

    const auto fetched = https_get(HttpsUrl::parse(url("localhost", "/through-the-proxy.json")).value(), get);
    EXPECT_FALSE(fetched);
    EXPECT_EQ(proxy.request_line(), "CONNECT localhost:" + stand_in.port + " HTTP/1.1");
}

}  // namespace
}  // namespace vantrel::updater
