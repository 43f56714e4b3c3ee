#pragma once
#include <cstdint>
#include <vector>

namespace vantrel::platform {

using Bytes = std::vector<std::uint8_t>;

}  // namespace vantrel::platform
