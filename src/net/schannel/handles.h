#pragma once
// Scope guards for the Secure Channel and certificate handles of the Windows TLS stream. Each
// releases what its call requires, once.
#define SECURITY_WIN32
// SCH_CREDENTIALS, the record that can offer TLS 1.3, is declared only with this.
#define SCHANNEL_USE_BLACKLISTS
#include <windows.h>

#include <subauth.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace vantrel::net::schannel {

// An SSPI handle pair (CredHandle, CtxtHandle) with its release call; empty until a call fills it.
template <class Handle, SECURITY_STATUS(SEC_ENTRY* Release)(Handle*)>
class SspiHandle {
public:
    SspiHandle() noexcept { SecInvalidateHandle(&handle_); }
    ~SspiHandle() { reset(); }
    SspiHandle(const SspiHandle&) = delete;
    SspiHandle& operator=(const SspiHandle&) = delete;

    [[nodiscard]] bool valid() const noexcept { return SecIsValidHandle(&handle_); }
    // For the call that fills it; whatever it held before is released.
    Handle* receive() noexcept {
        reset();
        return &handle_;
    }
    [[nodiscard]] Handle* get() noexcept { return valid() ? &handle_ : nullptr; }

    void reset() noexcept {
        if (valid()) Release(&handle_);
        SecInvalidateHandle(&handle_);
    }

private:
    Handle handle_;
};

using Credentials = SspiHandle<CredHandle, FreeCredentialsHandle>;
using SecurityContext = SspiHandle<CtxtHandle, DeleteSecurityContext>;

struct CertificateRelease {
    void operator()(PCCERT_CONTEXT certificate) const noexcept { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateRelease>;

struct ChainRelease {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const noexcept { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainRelease>;

struct StoreClose {
    void operator()(HCERTSTORE store) const noexcept { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<std::remove_pointer_t<HCERTSTORE>, StoreClose>;

struct ChainEngineRelease {
    void operator()(HCERTCHAINENGINE engine) const noexcept { CertFreeCertificateChainEngine(engine); }
};
using ChainEngine = std::unique_ptr<std::remove_pointer_t<HCERTCHAINENGINE>, ChainEngineRelease>;

struct ContextBufferRelease {
    void operator()(void* buffer) const noexcept { FreeContextBuffer(buffer); }
};
// A token that Secure Channel allocated for the caller (ISC_REQ_ALLOCATE_MEMORY).
using ContextBuffer = std::unique_ptr<void, ContextBufferRelease>;

}  // namespace vantrel::net::schannel
