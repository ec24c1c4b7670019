#include "core/last_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavrine {
namespace {

// One output, read by both rules.
struct Row {
    std::string output;
    std::optional<std::string> as_written;
    std::optional<std::string> not_blank;
};

TEST(LastLine, EachRuleFindsTheLineItIsAskedFor) {
    const Row rows[] = {
        {"", std::nullopt, std::nullopt},
        {"only", "only", "only"},
        {"first\nsecond", "second", "second"},
        {"first\nsecond\n", "second", "second"},
        {"first\r\nsecond\r\n", "second", "second"},
        // A final line end starts no empty line; a second one does.
        {"error: disk full\n\n", "", "error: disk full"},
        {"\n", "", std::nullopt},
        {"cause\n   \t\n", "   \t", "cause"},
        {"  padded cause  \r\n", "  padded cause  ", "padded cause"},
        // Only a "\r" before a line feed belongs to the line end.
        {"first\nsecond\r", "second\r", "second"},
        {"   \n\t\r\n", "\t", std::nullopt},
        {"bad \xFF byte\n", "bad \uFFFD byte", "bad \uFFFD byte"},
        {"\u00A0ModuleNotFoundError\u3000\n\u2003\n", "\u2003", "ModuleNotFoundError"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.output));
        EXPECT_EQ(last_line(row.output, LastLine::AsWritten), row.as_written);
        EXPECT_EQ(last_line(row.output, LastLine::NotBlank), row.not_blank);
    }
}

TEST(LastLine, NotBlankIsTheRuleUnlessACallerAsksForAnother) {
    EXPECT_EQ(last_line("cause\n\n"), "cause");
}

}  // namespace
}  // namespace tavrine
