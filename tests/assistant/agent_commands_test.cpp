// The agent's commands through the command table and the headless host, as the page calls them.
#include <gtest/gtest.h>

#include <fstream>

#include "assistant/agent_message.h"
#include "support/host/dispatch_client.h"
#include "support/live/fake_live.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

using test::DispatchClient;
using test::FakeLive;
using test::LiveReply;

TEST(AgentCommands, ARefusedContextStopAndUndoAnswerThePage) {
    test::IsolatedHome home;
    test::ScopedEnv env{{"TAVRINE_UV_LOG", (home.home() / "uv.jsonl").string()}};
    FakeLive live;
    live.answer("tavrine_undo_group", LiveReply::whole(R"({"result":{"undone":true,"exact":true}})"));
    DispatchClient host;

    EXPECT_EQ(host.call("chat_context", {{"context", 42}})["error"], assistant::invalid_context_text);
    EXPECT_EQ(host.call("chat_context", json::object())["error"],
              "invalid args `context` for command `chat_context`: command chat_context missing required key "
              "context");
    EXPECT_EQ(host.call("chat_stop")["ok"], nullptr);
    EXPECT_EQ(host.call("undo_last_turn")["ok"], (json{{"exact", true}, {"undone", true}}));
    EXPECT_FALSE(std::ifstream(home.home() / "uv.jsonl").good()) << "no agent was started";
    EXPECT_EQ(host.finish(), 0);
}

TEST(AgentCommands, UndoWithoutLiveSaysSo) {
    test::IsolatedHome home;
    DispatchClient host;
    EXPECT_EQ(host.call("undo_last_turn", json::object(), std::chrono::seconds(15))["error"],
              "Live did not answer. Is it open with Tavrine selected?");
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tavrine
