/*
 * Tests equal_in_constant_time, which reports two strings equal only when their lengths and every
 * byte match.
 */
#include "core/constant_time.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrine {
namespace {

TEST(ConstantTime, OnlyTheSameBytesOfTheSameLengthAreEqual) {
    const std::string secret = "0fabf4db4fc9e28984e52b5d08b5f9df";
    // Changing the last byte and then the first checks that a difference at either end is caught.
    std::string last_byte_off = secret;
    last_byte_off.back() = '1';
    std::string first_byte_off = secret;
    first_byte_off.front() = '1';
    const struct {
        const char* what;
        std::string candidate;
        bool equal;
    } cases[] = {
        {"equal", secret, true},
        {"the last byte off", last_byte_off, false},
        {"the first byte off", first_byte_off, false},
        {"longer with a NUL", secret + std::string("\0more", 5), false},
        {"longer by a NUL alone", secret + std::string(1, '\0'), false},
        {"shorter", secret.substr(0, secret.size() - 1), false},
        {"empty", "", false},
    };
    // The rows that only add NUL bytes must differ, so the whole length counts and not a prefix
    // ending at a NUL.
    for (const auto& row : cases)
        EXPECT_EQ(equal_in_constant_time(secret, row.candidate), row.equal) << row.what;
}

TEST(ConstantTime, EmptyEqualsOnlyEmpty) {
    EXPECT_TRUE(equal_in_constant_time("", ""));
    // A single NUL byte is not empty.
    EXPECT_FALSE(equal_in_constant_time("", std::string(1, '\0')));
}

}  // namespace
}  // namespace tavrine
