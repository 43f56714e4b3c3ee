#include "net/schannel/error.h"

#include <string>

#include "platform/windows/failure_text.h"

namespace vantrel::net::schannel {
namespace {

constexpr int TRUNCATED = 1;

class TlsCategory : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "schannel"; }
    std::string message(int code) const override {
        if (code == TRUNCATED) return "stream truncated";
        return platform::windows::failure_text(static_cast<std::uint32_t>(code));
    }
};

class VerifyCategory : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "schannel.verify"; }
    std::string message(int code) const override {
        return "certificate verify failed: " + platform::windows::failure_text(static_cast<std::uint32_t>(code));
    }
};

const boost::system::error_category& tls_category() {
    static const TlsCategory category;
    return category;
}

}  // namespace

boost::system::error_code tls_error(std::int32_t status) { return {static_cast<int>(status), tls_category()}; }

boost::system::error_code verify_error(std::uint32_t status) {
    static const VerifyCategory category;
    return {static_cast<int>(status), category};
}

boost::system::error_code stream_truncated() { return {TRUNCATED, tls_category()}; }

}  // namespace vantrel::net::schannel
