/*
 * Checks ableton_status through the command table against a fake Live. Exactly one
 * get_session_info request with empty params is sent, and its tempo and track_count come back as
 * tempo and tracks, with connected true.
 */
#include <gtest/gtest.h>

#include "support/host/dispatch_client.h"
#include "support/live/fake_live.h"
#include "support/temp_env.h"

namespace tavrine::live {
namespace {

using test::DispatchClient;
using test::FakeLive;
using test::LiveReply;

TEST(AbletonStatusCommand, AnswersLivesTempoAndTracksThroughTheCommandTable) {
    test::IsolatedHome home;
    FakeLive live;
    live.answer("get_session_info", LiveReply::whole(R"({"result":{"tempo":128.0,"track_count":12}})"));
    DispatchClient host;

    EXPECT_EQ(host.call("ableton_status")["ok"],
              (json{{"connected", true}, {"tempo", 128.0}, {"tracks", 12}}));
    EXPECT_EQ(live.requests(), std::vector<std::string>{R"({"params":{},"type":"get_session_info"})"});
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tavrine::live
