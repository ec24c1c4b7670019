/*
 * Checks that the engine_status command, called through the command table in an isolated home,
 * answers no live script and no setup, and that the host then exits with 0.
 */
#include <gtest/gtest.h>

#include "support/host/dispatch_client.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

TEST(EngineStatusCommand, AnswersTheEngineStatusThroughTheCommandTable) {
    test::IsolatedHome home;
    test::DispatchClient host;
    EXPECT_EQ(host.call("engine_status")["ok"], (json{{"live_script", nullptr}, {"setup", "none"}}));
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tavrine
