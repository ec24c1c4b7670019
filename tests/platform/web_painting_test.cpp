/*
 * Checks how the web view's painter is chosen. A device folder counts as a GPU only when it holds
 * a render node such as renderD128, while a display node like card0 alone does not. A value of
 * WEBKIT_SKIA_ENABLE_CPU_RENDERING already set is left untouched. Without a render node, the
 * variable is set to "1".
 */
#include "platform/web_painting.h"

#include <gtest/gtest.h>

#include "support/temp_env.h"

using namespace tavrine;
using tavrine::test::ScopedEnv;
using tavrine::test::TempDir;
using tavrine::test::write_file;

namespace fs = std::filesystem;

TEST(WebPainting, OnlyARenderNodeCountsAsAGpu) {
    struct Case {
        const char* what;
        std::vector<std::string> nodes;
        bool gpu;
    };
    const Case cases[] = {
        {"no device folder", {}, false},
        {"a display device without rendering", {"card0"}, false},
        {"a render node", {"card0", "renderD128"}, true},
        {"a render node alone", {"renderD129"}, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path devices = dir / "dri";
        for (const auto& node : c.nodes) write_file(devices / node, "");
        EXPECT_EQ(platform::has_render_node(devices), c.gpu) << c.what;
    }
}

TEST(WebPainting, AChoiceAlreadyInTheEnvironmentStands) {
    ScopedEnv env({{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}});
    platform::choose_web_painting();
    EXPECT_STREQ(getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "0");
}

TEST(WebPainting, WithoutARenderNodeTheCpuPainterIsChosen) {
    // The CPU painter is only expected when /dev/dri has no render node, so the test skips on a
    // machine with one. ScopedEnv first unsets the variable, so the choice is made from nothing.
    if (platform::has_render_node("/dev/dri")) GTEST_SKIP() << "this machine has a GPU";
    ScopedEnv env({{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", std::nullopt}});
    platform::choose_web_painting();
    ASSERT_NE(getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), nullptr);
    EXPECT_STREQ(getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
}
