#include "net/tls_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/error.hpp>

namespace vantrel::net {

std::shared_ptr<boost::asio::ssl::context> make_client_tls_context(std::string_view trusted_ca_pem,
                                                                    boost::system::error_code& ec) {
    namespace ssl = boost::asio::ssl;
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
    tls->set_verify_mode(ssl::verify_peer, ec);
    if (ec) return tls;
    if (trusted_ca_pem.empty()) {
        tls->set_default_verify_paths(ec);
    } else {
        tls->add_certificate_authority(boost::asio::buffer(trusted_ca_pem.data(), trusted_ca_pem.size()), ec);
    }
    return tls;
}

boost::system::error_code expect_host(SSL* connection, const std::string& host) {
    if (SSL_set_tlsext_host_name(connection, host.c_str()) != 1 || SSL_set1_host(connection, host.c_str()) != 1) {
        return {static_cast<int>(::ERR_get_error()), boost::asio::error::get_ssl_category()};
    }
    return {};
}

}  // namespace vantrel::net
