// Undo of the assistant's last change group, over the fake Live.
#include <gtest/gtest.h>

#include "assistant/agent_fixture.h"
#include "assistant/agent_process.h"
#include "assistant/assistant.h"
#include "support/live/fake_live.h"

namespace tavrine::test {
namespace {

using namespace std::chrono_literals;

// Short limits, at the fake's port.
live::LiveRequestOptions quick_live(const FakeLive& live) {
    // Starts from the fake's own options, so its port is kept, and shortens every limit. The "no
    // answer" row, where the fake closes without replying, then fails within the 2-second exchange
    // deadline instead of holding up the table.
    live::LiveRequestOptions options = live.options();
    options.connect_timeout = 300ms;
    options.read_timeout = 300ms;
    options.exchange_deadline = 2s;
    return options;
}

// One row of the undo table. An empty live_answer makes the fake close without a reply. Exactly
// one of answer and error is set, and agent_told says whether an undo notice must reach the
// running agent before the next marker.
struct UndoCase {
    const char* name;
    std::optional<std::string> live_answer;  // nothing: Live closes without a word
    std::optional<json> answer;              // the command's answer, or
    std::optional<std::string> error;        // its error text
    bool agent_told;
};

// Adds a FakeLive to AgentMachine. The tests use events_, assistant_, options_ and the waiting
// helpers as AgentMachine provides them.
class UndoThroughLive : public AgentMachine {
protected:
    FakeLive live_;
};

TEST_F(UndoThroughLive, LivesVerdictReachesThePageAndARunningAgentHearsOfAnUndo) {
    // The rows pin down the mapping. A refusal gives its message when that is text, even an empty
    // one, and otherwise "Live refused the undo.". Success needs no "status": "undone" counts only
    // as the boolean true, and "exact" is passed through as given, or null when absent. Only rows
    // whose "undone" is true tell the agent.
    const std::vector<UndoCase> table = {
        {"no answer", std::nullopt, std::nullopt, "Live did not answer. Is it open with Tavrine selected?",
         false},
        {"refused with a message", R"({"status":"error","message":"Nothing to undo."})", std::nullopt,
         "Nothing to undo.", false},
        {"refused with an empty message", R"({"status":"error","message":""})", std::nullopt, "", false},
        {"refused without a message", R"({"status":"error"})", std::nullopt, "Live refused the undo.", false},
        {"refused with a message that is no text", R"({"status":"error","message":7})", std::nullopt,
         "Live refused the undo.", false},
        {"undone, not exact", R"({"status":"ok","result":{"undone":true,"exact":false}})",
         json{{"exact", false}, {"undone", true}}, std::nullopt, true},
        {"undone without exact", R"({"result":{"undone":true}})", json{{"exact", nullptr}, {"undone", true}},
         std::nullopt, true},
        {"undone as a text", R"({"result":{"undone":"true","exact":[1]}})",
         json{{"exact", json::array({1})}, {"undone", false}}, std::nullopt, false},
        {"an answer that is no object", R"([1,2])", json{{"exact", nullptr}, {"undone", false}}, std::nullopt,
         false},
    };

    // A single warm-up keeps one agent running for the whole table. Its first line, the warm-up's
    // ping, is why the count starts at 1.
    ASSERT_TRUE(assistant::chat_warmup(events_, assistant_, options_).ok());
    size_t lines = 1;
    ASSERT_TRUE(wait_for_lines(lines));
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        live_.answer("tavrine_undo_group", row.live_answer ? LiveReply::whole(*row.live_answer)
                                                           : LiveReply::close_without_answer());
        auto result = assistant::undo_last_turn(assistant_, quick_live(live_));
        if (row.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *row.error);
        } else {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(result.value(), *row.answer);
            EXPECT_EQ(result.value().dump(), row.answer->dump()) << "keys in sorted order";
        }
        // A marker after each undo shows what the agent read in between.
        ASSERT_TRUE(assistant::chat_reset(events_, assistant_, options_).ok());
        // Each round adds the reset marker, plus the undo notice written just before it when the
        // agent was told.
        lines += row.agent_told ? 2 : 1;
        ASSERT_TRUE(wait_for_lines(lines));
        auto read = agent_lines();
        // The line before the newest marker is the undo notice only when one was sent; otherwise
        // it is the previous marker or the ping.
        EXPECT_EQ(read[read.size() - 2] == R"({"type":"undone"})", row.agent_told);
    }
    // Every row sends the same request, so checking the last one covers its shape.
    EXPECT_EQ(live_.requests().back(), R"({"params":{"action":"undo"},"type":"tavrine_undo_group"})");
    // Undos and resets across all nine rows never start a second agent through uv.
    EXPECT_EQ(uv_calls().size(), 1u);
}

// With no agent running, the undo still goes to Live and returns its result. It starts no agent
// and asks for no token.
TEST_F(UndoThroughLive, WithoutARunningAgentNothingIsWrittenOrStarted) {
    live_.answer("tavrine_undo_group", LiveReply::whole(R"({"result":{"undone":true,"exact":true}})"));
    auto result = assistant::undo_last_turn(assistant_, quick_live(live_));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), (json{{"exact", true}, {"undone", true}}));
    EXPECT_TRUE(uv_calls().empty());
    EXPECT_EQ(tokens_issued_, 0);

    // An agent that exited by itself is not running either.
    control({{"start", "silent"}});
    (void)assistant::chat_warmup(events_, assistant_, options_);
    ASSERT_TRUE(wait_for_event("exit"));
    ASSERT_TRUE(assistant::undo_last_turn(assistant_, quick_live(live_)).ok());
    EXPECT_EQ(uv_calls().size(), 1u);
    // The single uv call is the silent agent's own start. No lines means the undo wrote nothing to
    // an agent that had already ended.
    EXPECT_TRUE(agent_lines().empty());
}

}  // namespace
}  // namespace tavrine::test
