#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::shell {

// A URL of a non-special scheme (such as "vantrel:"), parsed and written back as browsers do
// (the WHATWG URL standard): the scheme in lower case, dot segments of the path resolved, and
// characters that may not stand in a part percent-encoded. Special schemes (http, https, ws,
// wss, ftp, file) have rules of their own and are not taken.
class Url {
public:
    // None when the text is not UTF-8, has no scheme, names a special scheme, or breaks the
    // grammar (a bad port, a forbidden character in the host, an empty host before a port or
    // after user information). Hosts in brackets (IPv6 addresses) are not taken either.
    static std::optional<Url> parse(std::string_view text);

    // The serialisation: what the URL's text is from now on.
    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] std::string_view scheme() const { return std::string_view(text_).substr(0, scheme_length_); }

    bool operator==(const Url&) const = default;

private:
    Url(std::string text, std::size_t scheme_length) : text_(std::move(text)), scheme_length_(scheme_length) {}
    std::string text_;
    std::size_t scheme_length_ = 0;
};

}  // namespace vantrel::shell
