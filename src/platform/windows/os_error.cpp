#include "platform/os_error.h"

#include <cstdint>

#include "platform/windows/failure_text.h"

namespace vantrel::platform {

IoError io_error_from_os(int code) {
    const auto unsigned_code = static_cast<std::uint32_t>(code);
    auto message = windows::system_message(unsigned_code);
    // Without a system message the code's hex form keeps the text meaningful.
    return IoError::from_os(code, message ? std::move(*message) : windows::failure_text(unsigned_code));
}

}  // namespace vantrel::platform
