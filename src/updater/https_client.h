#pragma once
// A small blocking HTTPS GET for the updater: verified TLS, redirects followed within a limit and
// only to https addresses, a cap on the body's size and progress reports while it arrives.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/types.h"
#include "updater/https_url.h"

namespace vantrel::updater {

struct HttpsGetOptions {
    std::string trusted_ca_pem;  // empty: the system's certificate store
    std::uint64_t max_body_bytes = 1 << 20;
    int max_redirects = 5;
    // The longest wait for any one step (connect, handshake, each read).
    std::chrono::milliseconds step_timeout{30'000};
    std::string user_agent;
    // Bytes received so far, and the total when the server announced it.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
};

struct HttpsResponse {
    HttpsUrl url;  // where the body came from, after redirects
    std::vector<std::uint8_t> body;
};

// Succeeds only for a 2xx answer whose whole body arrived within the cap.
shell::ShellResult<HttpsResponse> https_get(const HttpsUrl& url, const HttpsGetOptions& options);

}  // namespace vantrel::updater
