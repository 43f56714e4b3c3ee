#pragma once
// Error codes of the Windows TLS stream, described as the rest of the Win32 code describes a
// failed call: the system's message and the code.
#include <cstdint>

#include <boost/system/error_code.hpp>

namespace vantrel::net::schannel {

// A Secure Channel status (SEC_E_..., SEC_I_...) from a handshake or record call.
boost::system::error_code tls_error(std::int32_t status);

// Why the system refused the server's certificate chain or name (CERT_E_..., TRUST_E_...).
boost::system::error_code verify_error(std::uint32_t status);

// The connection ended without the peer's close_notify: the data may have been cut short.
boost::system::error_code stream_truncated();

}  // namespace vantrel::net::schannel
