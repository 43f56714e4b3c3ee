#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace vantrel::screen {

// Standard Base64 (RFC 4648 alphabet, "=" padding), one unbroken line.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace vantrel::screen
