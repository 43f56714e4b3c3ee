#pragma once
#include <string>
#include <string_view>

namespace vantrel::platform::windows {

// UTF-16 from the system to UTF-8; an unpaired surrogate half becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

// UTF-8 to UTF-16 for the system's wide calls; ill-formed bytes become U+FFFD.
std::wstring to_wide(std::string_view text);

}  // namespace vantrel::platform::windows
