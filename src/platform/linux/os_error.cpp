#include "platform/os_error.h"

#include <cstring>

namespace vantrel::platform {
namespace {

// strerror_r comes in two shapes (GNU answers a pointer, XSI fills the buffer); both are served.
[[maybe_unused]] const char* message_of(char* answer, const char*) { return answer; }
[[maybe_unused]] const char* message_of(int failed, const char* buffer) { return failed == 0 ? buffer : nullptr; }

}  // namespace

IoError io_error_from_os(int code) {
    char buffer[256] = {};
    const char* message = message_of(strerror_r(code, buffer, sizeof buffer), buffer);
    return IoError::from_os(code, message != nullptr ? message : "Unknown error " + std::to_string(code));
}

}  // namespace vantrel::platform
