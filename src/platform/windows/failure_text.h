#pragma once
// How the Win32 code describes a failed Windows call: the system's message for the result code
// followed by the code itself, so a log line or an error text names both.
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel::platform::windows {

// The system's message for a Win32 error code or an HRESULT, in UTF-8 with trailing white space
// removed; none when the system has no message for the code.
std::optional<std::string> system_message(std::uint32_t code);

// "<system message> (0x0000ABCD)", or "0x0000ABCD" alone when the system has no message.
std::string failure_text(std::uint32_t code);

// failure_text of the calling thread's last error (GetLastError).
std::string last_failure_text();

}  // namespace vantrel::platform::windows
