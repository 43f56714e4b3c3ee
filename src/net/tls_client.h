#pragma once
// Client TLS as every outgoing connection of the program uses it: TLS 1.2 or later, the peer's
// chain verified, and the certificate checked against the host name that was asked for.
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

namespace vantrel::net {

// Trusts the system's certificate store, or only `trusted_ca_pem` when it is given (tests).
std::shared_ptr<boost::asio::ssl::context> make_client_tls_context(std::string_view trusted_ca_pem,
                                                                    boost::system::error_code& ec);

// Names the host for server name indication and requires the certificate to match it.
boost::system::error_code expect_host(SSL* connection, const std::string& host);

}  // namespace vantrel::net
