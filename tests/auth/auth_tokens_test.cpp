#include <gtest/gtest.h>

#include <string>

#include "commands/auth_tokens.h"

namespace vantrel::commands {
namespace {

TEST(AuthTokensJson, CompactWithTheKeysInOrder) {
    const std::string one = auth_tokens_to_json({"a", "b"});
    EXPECT_EQ(one, R"({"access_token":"a","refresh_token":"b"})");
    EXPECT_EQ(one.size(), 40U);
    EXPECT_EQ(auth_tokens_to_json({"", ""}), R"({"access_token":"","refresh_token":""})");
}

TEST(AuthTokensJson, EscapesOnlyWhatJsonRequires) {
    const std::string controls = std::string("q\"\\\b\t\n\f\r\x01\x1f", 10) + std::string(1, '\0');
    const std::string plain = "\x7f/<>&\xC3\xA9\xF0\x9F\x98\x80";
    EXPECT_EQ(auth_tokens_to_json({controls, plain}),
              std::string(R"({"access_token":"q\"\\\b\t\n\f\r\u0001\u001f\u0000","refresh_token":")") + plain + "\"}");
}

TEST(AuthTokensJson, ReadsBackWhatItWrites) {
    const AuthTokens cases[] = {
        {"", ""},
        {"eyJhbGciOi.J9\"quoted\"", "back\\slash\nnew line\r\n"},
        {std::string("nul\0inside", 10), "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x94\x91"},
    };
    for (const auto& tokens : cases) {
        const auto read = read_auth_tokens(auth_tokens_to_json(tokens));
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, tokens);
    }
}

TEST(AuthTokensReader, AcceptsEveryFormOfTheRecord) {
    const struct {
        std::string text;
        AuthTokens tokens;
    } cases[] = {
        {R"({"access_token":"a","refresh_token":"b"})", {"a", "b"}},
        {R"({"refresh_token":"b","access_token":"a"})", {"a", "b"}},
        {" \t\r\n{ \"access_token\" :\t\"a\" ,\n \"refresh_token\":\"b\" }\r\n ", {"a", "b"}},
        {R"({"x":{"y":[1,null,{"z":true}]},"access_token":"a","n":-1.5e3,"refresh_token":"b","access_tokens":"c","x":2})",
         {"a", "b"}},
        {R"(["a","b"])", {"a", "b"}},
        {R"([ "a" , "b" ])", {"a", "b"}},
        {R"({"access_token":"q\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","refresh_token":""})",
         {"q\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80", ""}},
    };
    for (const auto& c : cases) {
        const auto read = read_auth_tokens(c.text);
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
        EXPECT_EQ(*read, c.tokens) << c.text;
    }
}

TEST(AuthTokensReader, NamesEachFaultAndWhereItStopped) {
    const std::string secret = "eyJ.secret";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        // Nothing, or not the record at all.
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n", "EOF while parsing a value at line 2 column 0"},
        {"\xEF\xBB\xBF{\"access_token\":\"a\",\"refresh_token\":\"b\"}", "expected value at line 1 column 1"},
        {"\"" + secret + "\"", "invalid type: string, expected struct AuthTokens at line 1 column 12"},
        {"null", "invalid type: null, expected struct AuthTokens at line 1 column 4"},
        {"42", "invalid type: integer, expected struct AuthTokens at line 1 column 2"},
        // Fields.
        {R"({"access_token":"a","access_token":"b","refresh_token":"c"})", "duplicate field `access_token` at line 1 column 34"},
        {R"({"access_token":"a"})", "missing field `refresh_token` at line 1 column 20"},
        {R"({"other":1})", "missing field `access_token` at line 1 column 11"},
        {"{}", "missing field `access_token` at line 1 column 2"},
        {R"({"access_token":5,"refresh_token":"b"})", "invalid type: integer, expected a string at line 1 column 17"},
        {R"({"access_token":1.5,"refresh_token":"b"})", "invalid type: floating point, expected a string at line 1 column 19"},
        {R"({"access_token":true})", "invalid type: boolean, expected a string at line 1 column 20"},
        {R"({"access_token":"a","refresh_token":null})", "invalid type: null, expected a string at line 1 column 40"},
        {R"({"access_token":{"t":")" + secret + R"("}})", "invalid type: map, expected a string at line 1 column 17"},
        {R"({"access_token":[")" + secret + R"("]})", "invalid type: sequence, expected a string at line 1 column 17"},
        {"{\n  \"access_token\": 7\n}", "invalid type: integer, expected a string at line 2 column 19"},
        // The array form.
        {R"(["a"])", "invalid length 1, expected struct AuthTokens with 2 elements at line 1 column 5"},
        {"[]", "invalid length 0, expected struct AuthTokens with 2 elements at line 1 column 2"},
        {R"(["a","b","c"])", "trailing characters at line 1 column 10"},
        {R"(["a","b",])", "trailing comma at line 1 column 10"},
        {R"(["a",1])", "invalid type: integer, expected a string at line 1 column 6"},
        {R"(["a","b")", "EOF while parsing a list at line 1 column 8"},
        // Syntax.
        {R"({"access_token":"a","refresh_token":"b"} x)", "trailing characters at line 1 column 42"},
        {"{\"access_token\":\"a\",\"refresh_token\":\"b\"}\n\n{}", "trailing characters at line 3 column 1"},
        {R"({"access_token" "a"})", "expected `:` at line 1 column 17"},
        {R"({"access_token":"a" "refresh_token":"b"})", "expected `,` or `}` at line 1 column 21"},
        {R"({access_token:"a"})", "key must be a string at line 1 column 2"},
        {R"({"access_token":"a",})", "trailing comma at line 1 column 21"},
        {R"({"access_token":"a")", "EOF while parsing an object at line 1 column 19"},
        {R"({"access_token":)", "EOF while parsing a value at line 1 column 16"},
        {R"({"access_token":")" + secret, "EOF while parsing a string at line 1 column 27"},
        {"{\"access_token\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 19"},
        {R"({"access_token":"\q"})", "invalid escape at line 1 column 19"},
        {R"({"access_token":tru})", "expected ident at line 1 column 20"},
        {R"({"access_token":nul)", "EOF while parsing a value at line 1 column 19"},
        {R"({"access_token":x})", "expected value at line 1 column 17"},
        {R"({"access_token":-})", "invalid number at line 1 column 18"},
        {R"({"access_token":1e999,"refresh_token":"b"})", "number out of range at line 1 column 21"},
    };
    for (const auto& c : cases) {
        const auto read = read_auth_tokens(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
        EXPECT_EQ(read.error().find("secret"), std::string::npos) << read.error();
    }
}

}  // namespace
}  // namespace vantrel::commands
