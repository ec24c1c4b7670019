/*
 * Tests is_plain_name, which accepts a name only if it can name one entry of a folder.
 */
#include "core/plain_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrine {
namespace {

TEST(PlainName, OnlyOneEntryOfTheFolderPasses) {
    const struct {
        std::string name;
        bool plain;                 // under Separators::Any, every name's rule but one
        bool plain_on_this_system;  // under Separators::ThisSystems, a snapshot project folder's
    } cases[] = {
        {"1700000000.als", true, true},
        {"Song; rm -rf ~", true, true},
        {"My & Song", true, true},
        {"...", true, true},
        {"..als", true, true},
        {" ", true, true},
        {"Beat \u00E9\U0001F3B5", true, true},
        {"a\\b", false, true},
        {"..\\Other\\1.als", false, true},
        {"\\", false, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/b", false, false},
        {"/etc", false, false},
        {"Song/", false, false},
        {"../Other", false, false},
        {std::string("1.als\0x", 7), false, false},
        {std::string(1, '\0'), false, false},
    };
    // Shell characters, spaces and dot runs other than . and .. pass, since only the name's shape
    // is checked. A backslash is refused under Any but accepted under ThisSystems. A slash, a NUL,
    // the empty name and the two dot entries are refused under both. The default call must match
    // Any.
    for (const auto& row : cases) {
        EXPECT_EQ(is_plain_name(row.name), row.plain) << row.name;
        EXPECT_EQ(is_plain_name(row.name, Separators::Any), row.plain) << row.name;
        EXPECT_EQ(is_plain_name(row.name, Separators::ThisSystems), row.plain_on_this_system) << row.name;
    }
}

}  // namespace
}  // namespace tavrine
