#pragma once
// What every Windows TLS client connection shares: Secure Channel credentials limited to TLS 1.2
// and 1.3, and the trust that decides whether a server's chain and name are accepted.
#include <memory>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "net/schannel/handles.h"

namespace vantrel::net::schannel {

class Context {
public:
    // Trusts the user's certificate stores, or only the certificates of `trusted_ca_pem` when it
    // is given (tests): they become the exclusive roots of a chain engine of this context's own,
    // so nothing is ever added to a system store.
    static std::shared_ptr<Context> make(std::string_view trusted_ca_pem, boost::system::error_code& ec);

    CredHandle* credentials() noexcept { return credentials_.get(); }

    // Builds the server certificate's chain for server authentication and checks it, with the
    // name, by the system's TLS policy.
    [[nodiscard]] boost::system::error_code verify(PCCERT_CONTEXT server, const std::wstring& host) const;

private:
    Credentials credentials_;
    Store roots_;         // the exclusive roots, when tests gave them
    ChainEngine engine_;  // null: the user's default engine
};

}  // namespace vantrel::net::schannel
