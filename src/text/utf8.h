#pragma once
#include <string_view>

namespace vantrel::text {

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no over-long forms, no
// surrogate halves and nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace vantrel::text
