#pragma once
// The texts a configured version may and may not be, one table for every caller of the version
// rule (core/semver.h): the parser itself, the shell's start-up check and the updater.

namespace tavrine::test {

struct SemanticVersionCase {
    const char* text;
    bool valid;
};

inline constexpr SemanticVersionCase semantic_version_cases[] = {
    {"0.1.1", true},
    {"1.2.3-beta.1+build.5", true},
    {"1.0.0-alpha-1.0", true},
    {"1.2.3-0", true},
    {"1.2.3+001", true},  // build metadata may have leading zeros
    {"18446744073709551615.0.0", true},
    {"", false},
    {"1.2", false},
    {"1.2.3.4", false},
    {"01.2.3", false},
    {"1.02.3", false},
    {"1.2.-3", false},
    {"1.2.x", false},
    {"v1.2.3", false},  // a tag's name, not a version
    {"V1.2.3", false},
    {" 1.2.3", false},
    {"1.2.3-", false},
    {"1.2.3-01", false},  // a numeric pre-release identifier has no leading zero
    {"1.2.3-a..b", false},
    {"1.2.3+", false},
    {"1.2.3+a b", false},
    {"18446744073709551616.0.0", false},  // past 64 bits: no comparison could hold it
    {"12345678901234567890123.0.0", false},
};

}  // namespace tavrine::test
