#pragma once
// What the page-side global posts, read from the bytes as they arrived and before anything acts
// on them. The reading is bounded: a message over the size limit is not parsed at all, and no
// value nests deeper than the nesting limit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel::shell {

inline constexpr std::size_t kPageMessageLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kPageNestingLimit = 64;

struct PageCall {
    std::string key;       // the bridge key the message offers
    std::string document;  // the nonce of the document that sent it
    bool hello = false;    // the document announcing itself at its start, not a call
    std::optional<std::uint64_t> id;  // the call's id, when it could be read
    std::string command;
    nlohmann::json body;
    // Why the call cannot be carried out, ready to reject it with; empty when it can.
    std::string refusal;
};

// A call's envelope is {"key": <string>, "doc": <string>, "id": <unsigned>, "cmd": <string>,
// "args": <the body as JSON text>}, in that order; an announcement is {"key", "doc", "hello": true}.
PageCall parse_page_message(std::string_view text);

}  // namespace vantrel::shell
