#include "updater/https_client.h"

#include <windows.h>

#include <winhttp.h>

#include <charconv>
#include <memory>
#include <type_traits>

#include "platform/windows/failure_text.h"
#include "platform/windows/text.h"
#include "updater/https_redirects.h"

namespace vantrel::updater {
namespace {

using platform::windows::failure_text;
using platform::windows::to_utf8;
using platform::windows::to_wide;

struct InternetClose {
    void operator()(HINTERNET handle) const noexcept { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<std::remove_pointer_t<HINTERNET>, InternetClose>;

struct GlobalRelease {
    void operator()(void* memory) const noexcept { GlobalFree(memory); }
};
// A string that WinHTTP allocated for the caller with GlobalAlloc.
using GlobalText = std::unique_ptr<wchar_t, GlobalRelease>;

// The user's proxy settings, as the system's own programs follow them: a proxy they name serves the
// whole session (with its bypass list), and where they ask for automatic configuration (detection,
// or a configuration script's address) each address is asked about on its own, the named proxy or
// WinHTTP's default serving any address the configuration gives no answer for.
class UserProxy {
public:
    UserProxy() {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
        if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return;
        auto_detect_ = settings.fAutoDetect != FALSE;
        auto_config_url_.reset(settings.lpszAutoConfigUrl);
        named_.reset(settings.lpszProxy);
        bypass_.reset(settings.lpszProxyBypass);
    }

    [[nodiscard]] HINTERNET open(const std::wstring& user_agent) const {
        if (!named_) {
            return WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
        }
        return WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, named_.get(),
                           bypass_ ? bypass_.get() : WINHTTP_NO_PROXY_BYPASS, 0);
    }

    void configure(HINTERNET session, HINTERNET request, const std::wstring& url) const {
        if (!auto_detect_ && !auto_config_url_) return;
        WINHTTP_AUTOPROXY_OPTIONS automatic{};
        if (auto_detect_) {
            automatic.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
            automatic.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        if (auto_config_url_) {
            automatic.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
            automatic.lpszAutoConfigUrl = auto_config_url_.get();
        }
        automatic.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO chosen{};
        if (!WinHttpGetProxyForUrl(session, url.c_str(), &automatic, &chosen)) return;
        const GlobalText proxy(chosen.lpszProxy);
        const GlobalText bypass(chosen.lpszProxyBypass);
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &chosen, sizeof chosen);
    }

private:
    bool auto_detect_ = false;
    GlobalText auto_config_url_;
    GlobalText named_;
    GlobalText bypass_;
};

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

// WinHTTP does the certificate checks itself, by the system's policy and certificate stores; no
// security flag is ever relaxed here.
class Exchange {
public:
    Exchange(HINTERNET session, const UserProxy& proxy, const HttpsUrl& url, const HttpsGetOptions& options)
        : url_(url), options_(options) {
        connection_.reset(WinHttpConnect(session, to_wide(url.host).c_str(), url.port, 0));
        if (connection_) {
            const wchar_t* accept[] = {L"*/*", nullptr};
            request_.reset(WinHttpOpenRequest(connection_.get(), L"GET", to_wide(url.target).c_str(), nullptr,
                                              WINHTTP_NO_REFERER, accept, WINHTTP_FLAG_SECURE));
        }
        if (request_) proxy.configure(session, request_.get(), to_wide(url.text()));
        if (!request_) open_error_ = GetLastError();
    }

    // Sends the request and reads the head of the answer.
    shell::ShellResult<void> start() {
        if (!request_) return failure("could not prepare the request to " + url_.authority(), open_error_);
        // Redirects are followed by follow_redirects, under its own limit and rules.
        DWORD feature = WINHTTP_DISABLE_REDIRECTS;
        if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature)) {
            return failure("could not prepare the request to " + url_.authority(), GetLastError());
        }
        if (!WinHttpSendRequest(request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !WinHttpReceiveResponse(request_.get(), nullptr)) {
            return exchange_failure(GetLastError());
        }
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                                 &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return failure("the answer from " + url_.authority() + " has no status", GetLastError());
        }
        status_ = status;
        return {};
    }

    [[nodiscard]] DWORD status() const { return status_; }
    [[nodiscard]] std::string location() const { return header(WINHTTP_QUERY_LOCATION).value_or(""); }

    shell::ShellResult<std::vector<std::uint8_t>> read_body() {
        auto total = content_length();
        if (!total) return std::unexpected(total.error());
        if (*total && **total > options_.max_body_bytes) return too_large();
        if (options_.on_progress) options_.on_progress(0, *total);
        std::vector<std::uint8_t> body;
        for (;;) {
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request_.get(), &available)) return std::unexpected(exchange_failure(GetLastError()).error());
            if (available == 0) break;
            if (body.size() + available > options_.max_body_bytes) return too_large();
            const auto before = body.size();
            body.resize(before + available);
            DWORD read = 0;
            if (!WinHttpReadData(request_.get(), body.data() + before, available, &read)) {
                return std::unexpected(exchange_failure(GetLastError()).error());
            }
            body.resize(before + read);
            if (read != 0 && options_.on_progress) options_.on_progress(body.size(), *total);
        }
        // An announced length that did not all arrive is a connection that broke off.
        if (*total && body.size() != **total) return shell::shell_error("the download from " + url_.authority() + " broke off");
        return body;
    }

private:
    [[nodiscard]] std::optional<std::string> header(DWORD which) const {
        DWORD size = 0;
        WinHttpQueryHeaders(request_.get(), which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
        std::wstring value(size / sizeof(wchar_t), L'\0');
        if (!WinHttpQueryHeaders(request_.get(), which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
            return std::nullopt;
        }
        value.resize(size / sizeof(wchar_t));
        return to_utf8(value);
    }

    shell::ShellResult<std::optional<std::uint64_t>> content_length() const {
        const auto text = header(WINHTTP_QUERY_CONTENT_LENGTH);
        if (!text) return std::optional<std::uint64_t>{};
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (error != std::errc() || end != text->data() + text->size()) {
            return shell::shell_error("the answer from " + url_.authority() + " has a malformed length");
        }
        return std::optional<std::uint64_t>{value};
    }

    shell::ShellResult<std::vector<std::uint8_t>> too_large() const {
        return shell::shell_error("the answer from " + url_.authority() + " is larger than " + std::to_string(options_.max_body_bytes) +
                                  " bytes");
    }

    shell::ShellResult<void> exchange_failure(DWORD code) const {
        switch (code) {
            case ERROR_WINHTTP_NAME_NOT_RESOLVED: return failure("could not resolve " + url_.host, code);
            case ERROR_WINHTTP_CANNOT_CONNECT: return failure("could not connect to " + url_.authority(), code);
            case ERROR_WINHTTP_SECURE_FAILURE:
            case ERROR_WINHTTP_SECURE_INVALID_CA:
            case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
            case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            case ERROR_WINHTTP_SECURE_INVALID_CERT:
            case ERROR_WINHTTP_SECURE_CERT_REVOKED:
            case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return failure("TLS handshake with " + url_.authority() + " failed", code);
            case ERROR_WINHTTP_TIMEOUT: return failure("the update server stopped answering", code);
            default: return failure("the download from " + url_.authority() + " broke off", code);
        }
    }

    static shell::ShellResult<void> failure(const std::string& what, DWORD code) {
        return shell::shell_error(what + ": " + failure_text(code));
    }

    const HttpsUrl& url_;
    const HttpsGetOptions& options_;
    Internet connection_;
    Internet request_;
    DWORD open_error_ = 0;
    DWORD status_ = 0;
};

shell::ShellResult<Internet> open_session(const HttpsGetOptions& options, const UserProxy& proxy) {
    const auto fail = [] { return shell::shell_error("HTTPS set-up failed: " + platform::windows::last_failure_text()); };
    Internet session(proxy.open(to_wide(options.user_agent)));
    if (!session) return fail();
    const auto step = static_cast<int>(options.step_timeout.count());
    if (!WinHttpSetTimeouts(session.get(), step, step, step, step)) return fail();
    // TLS 1.2 or later; a system that does not know 1.3 yet is held to 1.2.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) return fail();
    }
    return session;
}

}  // namespace

shell::ShellResult<HttpsResponse> https_get(const HttpsUrl& start, const HttpsGetOptions& options) {
    // WinHTTP checks against the system's certificate stores only; there is no private trust here.
    if (!options.trusted_ca_pem.empty()) return shell::shell_error("this build trusts only the system's certificate stores");
    const UserProxy proxy;
    auto session = open_session(options, proxy);
    if (!session) return std::unexpected(session.error());

    return follow_redirects(start, options.max_redirects,
                            [&](const HttpsUrl& url) { return std::make_unique<Exchange>(session->get(), proxy, url, options); });
}

}  // namespace vantrel::updater
