// The token file's content as the reader takes it once it is not sealed: checked for UTF-8, then
// read as the two tokens.
#include <regex>
#include <string>

#include "commands/auth_tokens.h"
#include "fuzz_support.h"
#include "text/utf8.h"

using vantrel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = vantrel::fuzz::as_text(data, size);
    if (!vantrel::text::is_valid_utf8(text)) return 0;
    const auto tokens = vantrel::commands::read_auth_tokens(text);
    if (tokens) {
        // What the reader takes, the writer writes back the same.
        const auto written = vantrel::commands::auth_tokens_to_json(*tokens);
        const auto again = vantrel::commands::read_auth_tokens(written);
        check(again && *again == *tokens);
        return 0;
    }
    // Errors name the fault and its place, never the file's text, which may hold a token.
    static const std::regex located(R"([ -~]* at line [0-9]+ column [0-9]+)");
    check(std::regex_match(tokens.error(), located));
    check(tokens.error().find_first_of("'\"") == std::string::npos);
    return 0;
}
