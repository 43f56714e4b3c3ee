#include "net/schannel/context.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "net/schannel/error.h"

namespace vantrel::net::schannel {
namespace {

using boost::system::error_code;

constexpr DWORD CREDENTIAL_FLAGS = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;

SECURITY_STATUS acquire(void* auth_data, Credentials& credentials) {
    TimeStamp expiry{};
    return AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                     auth_data, nullptr, nullptr, credentials.receive(), &expiry);
}

// TLS 1.2 and 1.3 only. The certificate is checked by verify(), with the engine the test seam
// chooses, so Secure Channel is told not to check it on its own.
error_code acquire_credentials(Credentials& credentials) {
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = ~static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT);
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = CREDENTIAL_FLAGS;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    if (acquire(&modern, credentials) == SEC_E_OK) return {};

    // Systems before SCH_CREDENTIALS know only the older record, which cannot offer TLS 1.3.
    SCHANNEL_CRED legacy{};
    legacy.dwVersion = SCHANNEL_CRED_VERSION;
    legacy.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    legacy.dwFlags = CREDENTIAL_FLAGS;
    const SECURITY_STATUS status = acquire(&legacy, credentials);
    return status == SEC_E_OK ? error_code() : tls_error(status);
}

// Every certificate of a PEM text, in a memory store.
error_code load_roots(std::string_view pem, Store& roots) {
    roots.reset(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!roots) return verify_error(GetLastError());
    constexpr std::string_view END = "-----END CERTIFICATE-----";
    std::size_t added = 0;
    for (std::size_t at = 0; (at = pem.find("-----BEGIN CERTIFICATE-----", at)) != std::string_view::npos;) {
        const std::size_t end = pem.find(END, at);
        if (end == std::string_view::npos) break;
        const std::string_view block = pem.substr(at, end + END.size() - at);
        at = end + END.size();
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                  &size, nullptr, nullptr)) {
            return verify_error(GetLastError());
        }
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                  &size, nullptr, nullptr) ||
            !CertAddEncodedCertificateToStore(roots.get(), X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                              nullptr)) {
            return verify_error(GetLastError());
        }
        ++added;
    }
    return added == 0 ? verify_error(static_cast<std::uint32_t>(CRYPT_E_NOT_FOUND)) : error_code();
}

// The result code for the first fault a chain reports.
std::optional<std::uint32_t> chain_fault(DWORD status) {
    static constexpr std::pair<DWORD, HRESULT> FAULTS[] = {
        {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
        {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
        {CERT_TRUST_IS_NOT_TIME_VALID, CERT_E_EXPIRED},
        {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT},
        {CERT_TRUST_IS_PARTIAL_CHAIN, CERT_E_CHAINING},
        {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, CERT_E_WRONG_USAGE},
    };
    if (status == CERT_TRUST_NO_ERROR) return std::nullopt;
    for (const auto& [bit, code] : FAULTS) {
        if ((status & bit) != 0) return static_cast<std::uint32_t>(code);
    }
    return static_cast<std::uint32_t>(CERT_E_CHAINING);
}

}  // namespace

std::shared_ptr<Context> Context::make(std::string_view trusted_ca_pem, error_code& ec) {
    auto context = std::make_shared<Context>();
    ec = acquire_credentials(context->credentials_);
    if (ec) return context;
    if (trusted_ca_pem.empty()) return context;

    ec = load_roots(trusted_ca_pem, context->roots_);
    if (ec) return context;
    CERT_CHAIN_ENGINE_CONFIG config{};
    // The record as Windows 7 knew it, ending before dwExclusiveFlags (not used here): every
    // system that has exclusive roots takes that size, Wine only that one.
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
    config.hExclusiveRoot = context->roots_.get();
    HCERTCHAINENGINE engine = nullptr;
    if (!CertCreateCertificateChainEngine(&config, &engine)) {
        ec = verify_error(GetLastError());
        return context;
    }
    context->engine_.reset(engine);
    return context;
}

error_code Context::verify(PCCERT_CONTEXT server, const std::wstring& host) const {
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT raw = nullptr;
    // The server's own store holds the intermediates it sent.
    if (!CertGetCertificateChain(engine_.get(), server, nullptr, server->hCertStore, &chain_para, 0, nullptr, &raw)) {
        return verify_error(GetLastError());
    }
    const Chain chain(raw);
    // The policy alone lets a chain through that ends short of a trusted root on some systems
    // (Wine): the chain's own verdict must be clean as well.
    if (const auto refused = chain_fault(chain->TrustStatus.dwErrorStatus)) return verify_error(*refused);

    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
        return verify_error(GetLastError());
    }
    return status.dwError == 0 ? error_code() : verify_error(status.dwError);
}

}  // namespace vantrel::net::schannel
