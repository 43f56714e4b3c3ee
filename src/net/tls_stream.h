#pragma once
// The TLS layer of the program's client connections, chosen when the program is built: OpenSSL
// on Linux, Secure Channel on Windows. Code above it (the speech connection's WebSocket) is one
// implementation over TlsStream.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#ifdef _WIN32
#include "net/schannel/stream.h"
#else
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/tls_client.h"
#endif

namespace vantrel::net {

#ifdef _WIN32
using TlsContext = schannel::Context;
using TlsStream = schannel::Stream;
#else
using TlsContext = boost::asio::ssl::context;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
#endif

// TLS 1.2 or later, verifying the server's chain and name: against the system's trust, or only
// against `trusted_ca_pem` when it is given (tests).
inline std::shared_ptr<TlsContext> make_tls_context(std::string_view trusted_ca_pem, boost::system::error_code& ec) {
#ifdef _WIN32
    return schannel::Context::make(trusted_ca_pem, ec);
#else
    return make_client_tls_context(trusted_ca_pem, ec);
#endif
}

// The client handshake, with `host` sent for server name indication and required of the
// certificate. The handler takes the error code.
template <class Handler>
void async_tls_handshake(TlsStream& stream, const std::string& host, Handler&& handler) {
#ifdef _WIN32
    stream.async_handshake(host, std::forward<Handler>(handler));
#else
    if (auto ec = expect_host(stream.native_handle(), host)) {
        boost::asio::post(stream.get_executor(), [handler = std::forward<Handler>(handler), ec]() mutable { handler(ec); });
        return;
    }
    stream.async_handshake(boost::asio::ssl::stream_base::client, std::forward<Handler>(handler));
#endif
}

}  // namespace vantrel::net
