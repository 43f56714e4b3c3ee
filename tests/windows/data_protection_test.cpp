#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "platform/data_protection.h"

namespace vantrel::platform {
namespace {

constexpr std::string_view PAYLOAD = R"({"access_token":"a\"b\\c","refresh_token":"r-\u00e9-1"})";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool contains(const Bytes& haystack, std::string_view needle) {
    const auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    return found != haystack.end();
}

TEST(DataProtection, RoundTripHidesTheText) {
    const auto protected_data = protect(bytes_of(PAYLOAD));
    ASSERT_TRUE(protected_data.has_value()) << protected_data.error().display();
    ASSERT_TRUE(protected_data->has_value()) << "DPAPI is always there";
    EXPECT_FALSE(contains(**protected_data, PAYLOAD));
    EXPECT_FALSE(contains(**protected_data, "access_token"));

    const auto restored = unprotect(**protected_data);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(restored->data()), restored->size()), PAYLOAD);
}

TEST(DataProtection, ContentThatWasNotProtectedIsToldApart) {
    auto tampered = protect(bytes_of(PAYLOAD)).value().value();
    tampered[tampered.size() / 2] ^= 0x5A;
    auto truncated = protect(bytes_of(PAYLOAD)).value().value();
    truncated.resize(truncated.size() - 4);

    const Bytes plain(PAYLOAD.begin(), PAYLOAD.end());
    const struct {
        const char* name;
        Bytes content;
    } cases[] = {{"plain JSON text", plain}, {"tampered", tampered}, {"truncated", truncated}, {"empty", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(unprotect(c.content).has_value());
    }
}

}  // namespace
}  // namespace vantrel::platform
