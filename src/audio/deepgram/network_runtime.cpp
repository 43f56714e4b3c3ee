#include "audio/deepgram/network_runtime.h"

#ifndef _WIN32
#include <openssl/crypto.h>
#endif

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>

#include "diagnostics.h"

namespace vantrel::audio {
namespace {

constexpr int NETWORK_THREADS = 2;

#ifndef _WIN32
// Detached sessions may be in a TLS step while the process exits; OpenSSL's exit-time clean-up
// would free its locks and tables under them. Only the first call into OpenSSL can turn that
// clean-up off, and the bridge key (or a test's certificates) calls it long before the first
// session, so it is turned off before main.
__attribute__((constructor)) void keep_openssl_state_at_exit() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}
#endif

struct NetworkRuntime {
    NetworkRuntime() {
        for (int i = 0; i < NETWORK_THREADS; ++i) threads.emplace_back([this] { run(); });
    }

    void run() {
        for (;;) {
            try {
                context.run();
                return;
            } catch (const std::exception& e) {
                diag::err(std::string("[network] unexpected exception: ") + e.what());
            }
        }
    }

    boost::asio::io_context context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
    std::vector<std::thread> threads;
};

}  // namespace

boost::asio::io_context& network_context() {
    static auto* runtime = new NetworkRuntime();
    return runtime->context;
}

}  // namespace vantrel::audio
