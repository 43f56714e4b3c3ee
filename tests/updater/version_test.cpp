#include <gtest/gtest.h>

#include "shell/semantic_version.h"

namespace vantrel {
namespace {

using shell::SemanticVersion;

SemanticVersion v(const char* text) {
    auto version = SemanticVersion::try_parse(text);
    EXPECT_TRUE(version) << text;
    return version.value_or(SemanticVersion{});
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Each is lower than the next.
    const char* ascending[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "1.0.1",            "1.2.0",      "1.10.0",       "2.2.0-rc.1",
        "2.2.0",       "2.10.0",        "10.0.0",
    };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
    }
}

TEST(SemanticVersion, BuildMetadataTakesNoPartInPrecedence) {
    EXPECT_EQ(v("2.3.0+build.7"), v("2.3.0"));
    EXPECT_EQ(v("2.3.0-rc.1+a"), v("2.3.0-rc.1+b"));
    EXPECT_EQ(v("18446744073709551615.0.0").major, 18446744073709551615u);
}

TEST(SemanticVersion, KeepsItsTextWhole) {
    for (const char* text : {"2.2.0", "1.0.0-rc.1", "1.0.0-x-y.0+build.5-a", "0.0.0"}) EXPECT_EQ(v(text).text(), text);
}

TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion) {
    for (const char* text : {"", "2", "2.2", "2.2.0.1", "v2.2.0", " 2.2.0", "2.2.0 ", "02.2.0", "2.02.0", "2.2.-1",
                             "2..0", "2.2.0-", "2.2.0-01", "2.2.0-rc..1", "2.2.0-rc_1", "2.2.0+", "2.2.0+a..b",
                             "18446744073709551616.0.0", "2.2.0\n"}) {
        EXPECT_FALSE(SemanticVersion::try_parse(text)) << '"' << text << '"';
    }
    EXPECT_THROW(SemanticVersion::parse("2.2"), std::invalid_argument);
}

}  // namespace
}  // namespace vantrel
