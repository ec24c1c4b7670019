/*
 * Tests parse_semver and compare_semver with a table of pairs in strict order, and with a shared
 * table of texts that are or are not versions.
 */
#include "core/semver.h"

#include <gtest/gtest.h>

#include "support/semantic_version_cases.h"

using namespace tavrine;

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
        {"0.1.1", "0.2.0"},
        {"1.0.0-rc.1", "1.0.0+build.5"},
        {"18446744073709551614.0.0", "18446744073709551615.0.0"},
    };
    // Each pair is checked both ways round. Numeric parts compare as numbers, so beta.2 is below
    // beta.11 and 0.1.9 below 0.1.10. A pre-release is below its release, and the last row needs
    // the largest 64-bit major to parse.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
        auto lower = parse_semver(c.lower), higher = parse_semver(c.higher);
        ASSERT_TRUE(lower && higher);
        EXPECT_TRUE(compare_semver(*lower, *higher) < 0);
        EXPECT_TRUE(compare_semver(*higher, *lower) > 0);
    }
    // Build metadata is ignored, so versions that differ only after the plus sign compare equal.
    EXPECT_TRUE(compare_semver(*parse_semver("0.1.1+a"), *parse_semver("0.1.1+b")) == 0);
}

TEST(SemVer, TellsVersionsFromOtherTexts) {
    for (const auto& row : test::semantic_version_cases)
        EXPECT_EQ(parse_semver(row.text).has_value(), row.valid) << row.text;
}
