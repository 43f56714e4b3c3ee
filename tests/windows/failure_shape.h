#pragma once
#include <cctype>
#include <string_view>

namespace vantrel::platform::windows::testing {

// Whether text ends in a failure text: "<message> (0xXXXXXXXX)" with upper-case hex digits, or the
// hex code alone. GoogleTest's regular expressions on Windows are too simple to say this.
inline bool ends_with_failure_text(std::string_view text) {
    auto is_hex = [](std::string_view digits) {
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F')) return false;
        }
        return digits.size() == 8;
    };
    if (text.ends_with(")")) {
        const auto open = text.rfind(" (0x");
        return open != std::string_view::npos && open > 0 && text[open - 1] != ' ' &&
               is_hex(text.substr(open + 4, text.size() - open - 5));
    }
    return text.size() >= 10 && text.substr(text.size() - 10, 2) == "0x" && is_hex(text.substr(text.size() - 8));
}

}  // namespace vantrel::platform::windows::testing
