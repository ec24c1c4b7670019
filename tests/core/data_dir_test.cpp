/*
 * Tests that data_dir builds its path under HOME, else USERPROFILE, and reads the environment
 * again on each call.
 */
#include "core/data_dir.h"

#include <gtest/gtest.h>

#include "support/temp_env.h"

using tavrine::data_dir;
using tavrine::test::ScopedEnv;

TEST(DataDir, HomeComesBeforeUserProfileAndIsReadOnEveryCall) {
    ScopedEnv env{{"HOME", "/home/producer"}, {"USERPROFILE", "/profile"}};
    EXPECT_EQ(data_dir(), "/home/producer/Documents/Ableton/User Library/Tavrine");
    env.set("HOME", std::nullopt);
    EXPECT_EQ(data_dir(), "/profile/Documents/Ableton/User Library/Tavrine");
    env.set("USERPROFILE", std::nullopt);
    // With neither variable set, the path is relative.
    EXPECT_EQ(data_dir(), "Documents/Ableton/User Library/Tavrine");
}
