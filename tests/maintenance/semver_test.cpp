#include "maintenance/semver.h"

#include <gtest/gtest.h>

using namespace tavrine::maintenance;

TEST(SemVer, PrecedenceTable) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    // The precedence example of the semantic-versioning rules, then the cases a release meets.
    const Case cases[] = {
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta", "1.0.0-beta.2"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-beta.11", "1.0.0-rc.1"},
        {"1.0.0-rc.1", "1.0.0"},
        {"0.1.1", "0.1.2"},
        {"0.1.9", "0.1.10"},
        {"0.9.0", "0.10.0"},
        {"0.1.1", "1.0.0"},
        {"0.1.1", "v0.2.0"},
        {"1.0.0-rc.1", "1.0.0+build.5"},
        {"18446744073709551614.0.0", "18446744073709551615.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
        auto lower = parse_semver(c.lower), higher = parse_semver(c.higher);
        ASSERT_TRUE(lower && higher);
        EXPECT_TRUE(compare_semver(*lower, *higher) < 0);
        EXPECT_TRUE(compare_semver(*higher, *lower) > 0);
    }
    EXPECT_TRUE(compare_semver(*parse_semver("0.1.1+a"), *parse_semver("v0.1.1+b")) == 0);
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
    for (const char* text :
         {"", "0.1", "0.1.1.1", "01.1.1", "0.01.1", "0.1.-1", "0.1.1-", "0.1.1-a..b", "0.1.1-01", "0.1.1+",
          "0.1.1+a b", " 0.1.1", "V0.1.1", "0.1.x", "18446744073709551616.0.0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_semver(text).has_value());
    }
}
