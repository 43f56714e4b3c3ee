#include "shell/context.h"

#include <charconv>
#include <stdexcept>

namespace vantrel::shell {

SemanticVersion SemanticVersion::parse(const std::string& text) {
    SemanticVersion version;
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        auto [next, error] = std::from_chars(cursor, end, *parts[i]);
        if (error != std::errc() || next == cursor) throw std::invalid_argument("malformed version: " + text);
        cursor = next;
        if (i < 2) {
            if (cursor == end || *cursor != '.') throw std::invalid_argument("malformed version: " + text);
            ++cursor;
        }
    }
    if (cursor != end) throw std::invalid_argument("malformed version: " + text);
    return version;
}

std::string SemanticVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace vantrel::shell
