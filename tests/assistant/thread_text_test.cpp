/*
 * Tests the text helpers threads use: trimming white space, repairing ill-formed UTF-8 and
 * reducing a project name to one plain key.
 */
#include "assistant/thread_text.h"

#include <gtest/gtest.h>

#include "assistant/project_key.h"

namespace tavrine::assistant {
namespace {

TEST(ThreadText, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    // The ends mix ASCII and several Unicode spaces, and runs of spaces inside the text must stay.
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

TEST(ThreadText, LossyUtf8ReplacesOnlyIllFormedBytes) {
    EXPECT_EQ(lossy_utf8("Beat \u00E9\U0001F3B5"), "Beat \u00E9\U0001F3B5");
    EXPECT_EQ(lossy_utf8("a\xFF"
                         "b"),
              "a\uFFFD"
              "b");
    EXPECT_EQ(lossy_utf8("\xE2\x82"), "\uFFFD");                  // a cut-off character is one replacement
    EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // no surrogates
}

TEST(ThreadText, KeysFromLiveOrTheDiskAreReducedToOnePlainName) {
    // Both slash kinds count as separators, so only a path's last part is kept. A name that is
    // empty, holds a NUL or ends as a dot entry falls back to Untitled. A bad byte is replaced as
    // lossy_utf8 does.
    const std::pair<std::string, std::string> cases[] = {
        {"Beat", "Beat"},
        {"My.Song", "My.Song"},
        {"C:\\Music\\Beat", "Beat"},
        {"../../etc/passwd", "passwd"},
        {".", "Untitled"},
        {"..", "Untitled"},
        {"", "Untitled"},
        {"sub\\..", "Untitled"},
        {std::string("a\0b", 3), "Untitled"},
        {"Beat\xFF", "Beat\uFFFD"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(plain_thread_key(name), key) << name;
}

}  // namespace
}  // namespace tavrine::assistant
