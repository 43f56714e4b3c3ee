#pragma once
// A certificate authority and a server certificate made in memory at test time.
#include <string>
#include <vector>

namespace vantrel::test {

struct TestPki {
    std::string ca_pem;          // what a client trusts
    std::string server_cert_pem;  // signed by the CA, for the given DNS names
    std::string server_key_pem;

    static TestPki make(const std::vector<std::string>& server_names);
};

}  // namespace vantrel::test
