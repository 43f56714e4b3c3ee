#pragma once
// How a process was started, and the message in which a second start hands that to the first.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

struct Invocation {
    std::string working_directory;
    std::vector<std::string> args;  // the program path first
    bool operator==(const Invocation&) const = default;
};

// Limits of a hand-over message: anything larger is refused unread.
inline constexpr std::size_t HANDOVER_MAX_BYTES = 256 * 1024;
inline constexpr std::size_t HANDOVER_MAX_ARGS = 1024;

// The message: a four-byte tag, the number of texts (working folder, then the arguments) and
// each text with its length, all lengths as 32-bit little-endian numbers.
std::string encode_handover(const Invocation& invocation);

// The invocation in a message, or why it is refused: a message that is not one, cut short, too
// large, with more arguments than allowed, or with texts that are not UTF-8.
std::expected<Invocation, std::string> decode_handover(std::string_view message);

}  // namespace vantrel::platform
