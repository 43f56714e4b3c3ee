#pragma once
// The sign-in tokens and the text they are stored as.
#include <expected>
#include <string>
#include <string_view>

namespace vantrel::commands {

struct AuthTokens {
    std::string access_token;
    std::string refresh_token;

    bool operator==(const AuthTokens&) const = default;
};

// The compact JSON text: {"access_token":"…","refresh_token":"…"}, no white space, strings
// escaped only where JSON requires it (controls, quotation mark, backslash).
std::string auth_tokens_to_json(const AuthTokens& tokens);

// Reads the tokens from an object (members in any order, other members skipped) or from an array
// of the two strings in field order. A failure is the reader's description of the fault ending in
// " at line L column C"; a value of the wrong type is named by its kind, never by its text, since
// the text may be a token. Never throws.
std::expected<AuthTokens, std::string> read_auth_tokens(std::string_view text);

}  // namespace vantrel::commands
