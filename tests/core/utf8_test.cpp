/*
 * Checks the UTF-8 helpers against fixed strings: trimming Unicode white space at both ends,
 * replacing ill-formed bytes with U+FFFD, and a validity test that must reject the same inputs
 * that lossy_utf8 replaces.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace tavrine {
namespace {

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"  tempo is 92  ", "tempo is 92"},
        {"\t\n tempo  is 92\r\n", "tempo  is 92"},
        {"\u00A0\u3000key of D\u2003\u2029", "key of D"},
        {"   ", ""},
        {"\u200B zero width stays", "\u200B zero width stays"},  // not white space
        {"caf\u00E9 ", "caf\u00E9"},
    };
    for (const auto& [note, trimmed] : cases) EXPECT_EQ(trim_white_space(note), trimmed) << note;
}

TEST(Utf8, LossyUtf8ReplacesOnlyIllFormedBytes) {
    EXPECT_EQ(lossy_utf8("Beat \u00E9\U0001F3B5"), "Beat \u00E9\U0001F3B5");
    EXPECT_EQ(lossy_utf8("a\xFF"
                         "b"),
              "a\uFFFD"
              "b");
    EXPECT_EQ(lossy_utf8("\xE2\x82"), "\uFFFD");                  // a cut-off character is one replacement
    // Compare with the line above: a cut-off character costs one U+FFFD, while these three bytes
    // cost one each.
    EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // no surrogates
}

TEST(Utf8, ValidityFollowsTheSameRules) {
    EXPECT_TRUE(is_valid_utf8("Beat \u00E9\U0001F3B5"));
    EXPECT_TRUE(is_valid_utf8(""));
    // The first three are inputs that lossy_utf8 must replace above, so the two functions agree on
    // them.
    for (const char* bad : {"a\xFF", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace tavrine
