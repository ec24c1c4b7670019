// What a later start and the running program say to each other. Anyone of this user may connect
// to the running program and write anything: only a command line is read as a start, and no text
// makes the reader throw.
#include "platform/second_start_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tavrine;
using namespace tavrine::platform;

namespace {

// Builds a well-formed start message whose extra member "x" is `depth` opening brackets followed
// by as many closing ones. For example, nested(2) gives {"argv":["p"],"cwd":"/","x":[[]]}. The
// text stays valid JSON at any depth, so the case with 200 is refused for its depth alone, not for
// its syntax.
std::string nested(int depth) {
    return R"({"argv":["p"],"cwd":"/","x":)" + std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']') + "}";
}

}  // namespace

// The table has three groups. Starts that are read may have members in any order, extra members,
// and empty strings, which are kept as they are. Objects whose argv or cwd is missing, of the
// wrong kind, empty, or holding a NUL are dropped. Texts that are not a single object are dropped
// too.
TEST(SecondStartMessage, OnlyACommandLineIsReadAsAStart) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<SecondStart> start;  // nothing: dropped
    };
    using Start = SecondStart;
    const std::vector<Case> cases = {
        // Read.
        {"a start without arguments", R"({"argv":["/usr/bin/tavrine-studio"],"cwd":"/home/p"})",
         Start{{"/usr/bin/tavrine-studio"}, "/home/p"}},
        {"a start with a link",
         R"({"argv":["tavrine-studio","tavrine-studio://auth-callback#t=1"],"cwd":"/"})",
         Start{{"tavrine-studio", "tavrine-studio://auth-callback#t=1"}, "/"}},
        {"members in another order, and one more", R"({"cwd":"","extra":{"a":1},"argv":["p",""]})",
         Start{{"p", ""}, ""}},
        // Members of the wrong kind: each threw in the listener's thread and ended the program.
        {"cwd null", R"({"argv":["tavrine-studio"],"cwd":null})", std::nullopt},
        {"cwd a number", R"({"argv":["tavrine-studio"],"cwd":7})", std::nullopt},
        {"cwd a list", R"({"argv":["tavrine-studio"],"cwd":["a"]})", std::nullopt},
        {"cwd an object", R"({"argv":["tavrine-studio"],"cwd":{"a":"b"}})", std::nullopt},
        {"cwd true", R"({"argv":["tavrine-studio"],"cwd":true})", std::nullopt},
        {"cwd missing", R"({"argv":["tavrine-studio"]})", std::nullopt},
        {"argv missing", R"({"cwd":"/"})", std::nullopt},
        {"argv a text", R"({"argv":"tavrine-studio","cwd":"/"})", std::nullopt},
        {"argv null", R"({"argv":null,"cwd":"/"})", std::nullopt},
        {"argv an object", R"({"argv":{"0":"p"},"cwd":"/"})", std::nullopt},
        {"argv empty", R"({"argv":[],"cwd":"/"})", std::nullopt},
        {"an argument that is a number", R"({"argv":["p",7],"cwd":"/"})", std::nullopt},
        {"an argument that is null", R"({"argv":["p",null],"cwd":"/"})", std::nullopt},
        {"an argument that is a list", R"({"argv":["p",["tavrine-studio://x"]],"cwd":"/"})", std::nullopt},
        {"an argument that holds a NUL", R"({"argv":["p","a\u0000b"],"cwd":"/"})", std::nullopt},
        {"a folder that holds a NUL", R"({"argv":["p"],"cwd":"/a\u0000"})", std::nullopt},
        // Not a message at all.
        {"a list", R"(["a"])", std::nullopt},
        {"a text", R"("tavrine-studio")", std::nullopt},
        {"a number", "7", std::nullopt},
        {"null", "null", std::nullopt},
        {"nothing", "", std::nullopt},
        {"unreadable JSON", R"({"argv":["p"],"cwd":"/")", std::nullopt},
        {"two objects", R"({"argv":["p"],"cwd":"/"}{"argv":["q"],"cwd":"/"})", std::nullopt},
        {"not UTF-8", "{\"argv\":[\"p\xff\"],\"cwd\":\"/\"}", std::nullopt},
        {"a byte-order mark first", "\xEF\xBB\xBF{\"argv\":[\"p\"],\"cwd\":\"/\"}", std::nullopt},
        {"nested deeper than any file of ours", nested(200), std::nullopt},
        {"longer than a message may be",
         R"({"argv":["p"],"cwd":")" + std::string(max_second_start_bytes, 'a') + R"("})", std::nullopt},
    };
    // SCOPED_TRACE puts the case's name on every failure inside the loop, so a failing row can be
    // found in the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SecondStart> read;
        // Inside EXPECT_NO_THROW, a reader that throws on some text fails only that case, and the
        // loop goes on to the next.
        EXPECT_NO_THROW(read = second_start_of(c.text));
        EXPECT_EQ(read.has_value(), c.start.has_value());
        // Members are compared only when both sides hold a start; a mismatch in presence has
        // already been reported on the line above.
        if (!read || !c.start) continue;
        EXPECT_EQ(read->argv, c.start->argv);
        EXPECT_EQ(read->working_folder, c.start->working_folder);
    }
}

// Round trip: what second_start_text writes, second_start_of must give back with the same argv and
// folder. The starts include quotes, backslashes, a space in the folder, and non-ASCII UTF-8.
TEST(SecondStartMessage, WhatAStartWritesIsReadBackWhole) {
    const std::vector<SecondStart> starts = {
        {{"/usr/bin/tavrine-studio"}, "/"},
        {{"tavrine-studio", "tavrine-studio://auth-callback#access_token=a&refresh_token=b"}, "/home/p q"},
        {{"p", "\"quoted\"", "back\\slash", "ünïcødé"}, "/tmp/\xe2\x82\xac"},
    };
    for (const auto& start : starts) {
        auto read = second_start_of(second_start_text(start));
        ASSERT_TRUE(read) << second_start_text(start);
        EXPECT_EQ(read->argv, start.argv);
        EXPECT_EQ(read->working_folder, start.working_folder);
    }
    // A command line is bytes: one that is not UTF-8 is still a start, with the bytes replaced.
    auto read = second_start_of(second_start_text({{"p", "a\xff"}, "/"}));
    // The reader refuses text that is not UTF-8, so the 0xFF byte in "a\xff" must be replaced on
    // writing. It becomes U+FFFD, whose UTF-8 is EF BF BD, so the argument reads back as "a"
    // followed by those three bytes.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->argv.back(), "a\xEF\xBF\xBD");
}

// An answer is a one-byte mark, optionally followed by words. "T" alone is taken with empty words.
// Empty text, an unknown mark, anything after the ending mark, and more than max_about_bytes of
// words are all refused. Writing cuts instead of refusing: taken_answer of max_about_bytes + 10
// bytes gives the mark plus max_about_bytes bytes.
TEST(SecondStartMessage, AnAnswerIsTakenWithTheProgramsWordsOrEnding) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<Answer> answer;
    };
    const std::vector<Case> cases = {
        {"taken, with words", taken_answer(R"({"backend":"","live_port":10877})"),
         Answer{true, R"({"backend":"","live_port":10877})"}},
        {"taken, from a program that says nothing of itself", "T", Answer{true, ""}},
        {"ending", ending_answer(), Answer{false, ""}},
        {"nothing", "", std::nullopt},
        {"another byte", "X", std::nullopt},
        {"ending, with more", "Ex", std::nullopt},
        {"taken, with more words than an answer holds", "T" + std::string(max_about_bytes + 1, 'a'),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT rather than EXPECT, because the lines below read both answers and would be
        // reading one that is missing.
        auto answer = answer_of_text(c.text);
        ASSERT_EQ(answer.has_value(), c.answer.has_value());
        if (!answer) continue;
        EXPECT_EQ(answer->taken, c.answer->taken);
        EXPECT_EQ(answer->about, c.answer->about);
    }
    // Words longer than an answer holds are cut, not refused.
    EXPECT_EQ(taken_answer(std::string(max_about_bytes + 10, 'a')).size(), 1 + max_about_bytes);
}
