#pragma once
#include <string>
#include <string_view>

namespace vantrel::platform::windows {

// UTF-16 from the system to UTF-8; an unpaired surrogate half becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace vantrel::platform::windows
