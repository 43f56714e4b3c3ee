#pragma once
// JSON from outside the program, read with a bound on how deeply it nests. The bound is checked
// while the text is read, so a value deeper than it is never built: copying, printing or
// destroying one of those recurses once per level and can exhaust a thread's stack.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel::json {

// The value the text holds, or why it cannot be read: the parser's own message, or
// "nested deeper than <max_depth> levels" once an object or array opens below that depth.
std::expected<nlohmann::json, std::string> parse_bounded(std::string_view text, std::size_t max_depth);

}  // namespace vantrel::json
