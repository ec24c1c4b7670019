// The agent's output reaching the page, the end of a run, and stopping the agent.
#include "assistant/agent_relay.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "assistant/agent_fixture.h"
#include "assistant/assistant.h"
#include "storage/app_log.h"
#include "support/assistant_peer.h"
#include "support/process_probe.h"

namespace tavrine::test {
namespace {

using namespace std::chrono_literals;
using assistant::AssistantTestPeer;
using assistant::chat_send;
using assistant::chat_warmup;

const json exit_event = {{"type", "exit"}};
json error_event(const std::string& message) {
    return {{"message", message}, {"type", "error"}};
}

using AgentRelay = AgentMachine;

struct EndOfRun {
    const char* name;
    json control;
    const char* message;  // sent with chat_send, or nothing for the warm-up
    std::vector<json> events;
};

TEST_F(AgentRelay, EachRunEndsWithWhatThePageNeedsToKnow) {
    const std::vector<EndOfRun> table = {
        {"silent exit",
         {{"start", "silent"}},
         nullptr,
         {error_event("Tavrine could not start."), exit_event}},
        {"exit after an error line",
         {{"start", "fail:No module named x"}},
         nullptr,
         {error_event("Tavrine could not start: No module named x"), exit_event}},
        {"only lines that are not JSON",
         {{"start", "not-json"}},
         nullptr,
         {error_event("Tavrine could not start."), exit_event}},
        {"exit after output", {{"answer", "exit"}}, "go", {{{"delta", "bye"}, {"type", "text"}}, exit_event}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        control(row.control);
        size_t before = assistant_events().size();
        // The write races the agent's exit, so its outcome is not the point here.
        if (row.message)
            (void)chat_send(events_, assistant_, row.message, options_);
        else
            (void)chat_warmup(events_, assistant_, options_);
        // "exit" is the last thing a run says, so nothing can follow it.
        ASSERT_TRUE(eventually(
            [&] {
                auto all = assistant_events();
                return all.size() > before && all.back() == exit_event;
            },
            20s));
        auto all = assistant_events();
        EXPECT_EQ(std::vector<json>(all.begin() + static_cast<long>(before), all.end()), row.events);
        EXPECT_FALSE(assistant_.busy());
    }
}

TEST_F(AgentRelay, TheAgentsErrorOutputGoesToTheLogRedacted) {
    // A log of the run's folders other than the one the environment names: the entry goes there.
    const std::filesystem::path environment_log = *home_.folders().log_file;
    Folders run = home_.folders();
    run.log_file = home_.home() / "run" / "tavrine.log";
    options_.log = storage::AppLog(run);
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
    control({{"start", "fail:rejected key " + jwt}});
    (void)chat_warmup(events_, assistant_, options_);
    ASSERT_TRUE(wait_for_event("exit"));
    auto text = read_file(*options_.log.file());
    EXPECT_NE(text.find("[assistant] rejected key [redacted]\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(jwt), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(environment_log));
}

TEST_F(AgentRelay, TheTokenTheAgentWasGivenNeverLeavesItsErrorOutputWhateverItsShape) {
    // The token source hands out opaque tokens ("token-1", ...), which look like nothing.
    control({{"start", "fail:rejected key token-1 (token-1)"}});
    (void)chat_warmup(events_, assistant_, options_);
    ASSERT_TRUE(wait_for_event("exit"));
    ASSERT_EQ(tokens_issued_, 1);
    EXPECT_EQ(assistant_events().front(),
              error_event("Tavrine could not start: rejected key [redacted] ([redacted])"));
    auto text = read_file(*options_.log.file());
    EXPECT_NE(text.find("[assistant] rejected key [redacted] ([redacted])\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("token-1"), std::string::npos);
}

TEST_F(AgentRelay, EveryJsonLineIsRelayedAndOtherLinesAreDropped) {
    control({{"answer", "not-json"}});
    ASSERT_TRUE(chat_send(events_, assistant_, "raw", options_).ok());
    ASSERT_TRUE(wait_for_event("done"));
    EXPECT_EQ(assistant_events(),
              (std::vector<json>{json(42), {{"delta", "a"}, {"type", "text"}}, {{"type", "done"}}}));
    EXPECT_FALSE(assistant_.busy());
}

TEST_F(AgentRelay, OutputThatIsNotUtf8IsReadPastAndNothingAfterItIsLost) {
    // A line of stray bytes, then a delta holding one, then "done"; then the same agent, still
    // running, is handed the next message and its answer must reach the page too.
    control({{"answer", "bad-utf8"}});
    ASSERT_TRUE(chat_send(events_, assistant_, "bytes", options_).ok());
    ASSERT_TRUE(wait_for_event("done"));
    EXPECT_EQ(assistant_events(),
              (std::vector<json>{{{"delta", "caf\uFFFD ok"}, {"type", "text"}}, {{"type", "done"}}}));
    EXPECT_FALSE(assistant_.busy());

    control({{"answer", "echo"}});
    ASSERT_TRUE(chat_send(events_, assistant_, "again", options_).ok());
    ASSERT_TRUE(eventually(
        [&] {
            return assistant_events().size() > 2 && assistant_events().back() == json{{"type", "done"}};
        },
        20s))
        << "the answer after the stray bytes never arrived";
    std::string answer;
    for (const json& event : assistant_events())
        if (event.value("type", "") == "text") answer += event.value("delta", "");
    EXPECT_NE(answer.find("You said: again"), std::string::npos) << answer;
    EXPECT_EQ(agent_log("start").size(), 1u) << "one agent answered both";
}

TEST_F(AgentRelay, StopWithoutAnAgentOnlyClearsBusy) {
    assistant_.set_busy(true);
    assistant::chat_stop(assistant_, options_);
    EXPECT_FALSE(assistant_.busy());
    assistant_.stop_agent();  // twice in a row: the slot is empty
    EXPECT_FALSE(assistant_.busy());
    EXPECT_TRUE(uv_calls().empty());
}

TEST_F(AgentRelay, AStopTheAgentHonoursEndsNothing) {
    control({{"answer", "hang"}});
    ASSERT_TRUE(chat_send(events_, assistant_, "think long", options_).ok());
    ASSERT_TRUE(wait_for_lines(1));
    ASSERT_TRUE(press_stop());
    ASSERT_TRUE(wait_for_event("done"));
    ASSERT_TRUE(end_grace());
    EXPECT_EQ(grace_->asked, std::vector<std::chrono::steady_clock::duration>{options_.stop_grace});
    EXPECT_EQ(assistant_events(), (std::vector<json>{{{"type", "stopped"}}, {{"type", "done"}}}));
    EXPECT_TRUE(AssistantTestPeer::agent_running(assistant_));
}

TEST_F(AgentRelay, AStopTheAgentIgnoresEndsItsWholeTreeAfterTheGrace) {
    control({{"answer", "grandchild"}, {"stop", "ignore"}});
    ASSERT_TRUE(chat_send(events_, assistant_, "spawn", options_).ok());
    ASSERT_TRUE(wait_for_event("notice"));
    ASSERT_TRUE(eventually([&] { return !agent_log("grandchild").empty(); }));
    auto grandchild = agent_log("grandchild")[0]["pid"].get<pid_t>();
    auto agent = agent_log("start")[0]["pid"].get<pid_t>();

    ASSERT_TRUE(press_stop());
    ASSERT_TRUE(wait_for_lines(2));
    EXPECT_EQ(agent_lines().back(), R"({"type":"stop"})");
    EXPECT_FALSE(process_gone(grandchild)) << "nothing ends before the grace";
    EXPECT_FALSE(process_gone(agent)) << "nothing ends before the grace";
    EXPECT_TRUE(assistant_.busy());

    // The grandchild holds the output open too; only ending the whole group brings the "exit".
    ASSERT_TRUE(end_grace());
    ASSERT_TRUE(wait_for_event("exit"));
    EXPECT_EQ(assistant_events().back(), exit_event);
    EXPECT_TRUE(eventually([&] { return process_gone(grandchild) && process_gone(agent); }));
    EXPECT_FALSE(assistant_.busy());
    EXPECT_FALSE(AssistantTestPeer::has_agent(assistant_));
}

TEST_F(AgentRelay, ANewMessageDuringTheGraceCancelsTheDelayedStop) {
    control({{"answer", "hang"}, {"stop", "ignore"}});
    ASSERT_TRUE(chat_send(events_, assistant_, "one", options_).ok());
    ASSERT_TRUE(press_stop());
    ASSERT_TRUE(chat_send(events_, assistant_, "two", options_).ok());
    ASSERT_TRUE(end_grace());
    EXPECT_TRUE(assistant_events().empty());
    EXPECT_TRUE(assistant_.busy());
    EXPECT_TRUE(AssistantTestPeer::agent_running(assistant_));
}

TEST_F(AgentRelay, StopAgentEndsTheRunWhichReportsItsEndButNoFailedStart) {
    control({{"answer", "hang"}});
    ASSERT_TRUE(chat_send(events_, assistant_, "wait", options_).ok());
    ASSERT_TRUE(wait_for_lines(1));
    assistant_.stop_agent();
    EXPECT_FALSE(assistant_.busy());
    ASSERT_TRUE(wait_for_event("exit"));
    // It never printed a JSON line, but the program ended it: it did not fail to start.
    EXPECT_EQ(assistant_events(), (std::vector<json>{exit_event}));
    EXPECT_EQ(assistant_.generation(), 1u);
}

// --- Line splitting -------------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        (void)!::write(fds[1], bytes.data(), bytes.size());
        ::close(fds[1]);
    });
    std::vector<std::string> lines;
    assistant::read_agent_lines(platform::UniqueFd(fds[0]),
                                [&](std::string_view line) { lines.emplace_back(line); });
    writer.join();
    return lines;
}

TEST(AgentLines, SplitAtLineFeedsAndReadPastBytesThatAreNotUtf8) {
    EXPECT_EQ(lines_of("a\r\nb\n\nlast"), (std::vector<std::string>{"a", "b", "", "last"}));
    EXPECT_EQ(lines_of("a\r\r\n"), (std::vector<std::string>{"a\r"}));
    // A carriage return that ends the stream ends no line: it stays, in the quoted error line too.
    EXPECT_EQ(lines_of("a\r\nboom\r"), (std::vector<std::string>{"a", "boom\r"}));
    EXPECT_EQ(lines_of("\xc3\xa9t\xc3\xa9\nok\n\xff\nafter\n"),
              (std::vector<std::string>{"\xc3\xa9t\xc3\xa9", "ok", "\uFFFD", "after"}));
    EXPECT_EQ(lines_of("\xed\xa0\x80\nafter\n"), (std::vector<std::string>{"\uFFFD\uFFFD\uFFFD", "after"}))
        << "a surrogate is not UTF-8";
    EXPECT_EQ(lines_of("{\"a\":\"x\xffy\"}\r\n"), (std::vector<std::string>{"{\"a\":\"x\uFFFDy\"}"}));
    std::string long_line(assistant::agent_max_line_bytes + 1, 'x');
    EXPECT_EQ(lines_of(long_line + "\nafter\n"), (std::vector<std::string>{"after"}));
}

TEST(AgentLines, TheSilentEndQuotesTheLastErrorLineUntrimmed) {
    EXPECT_EQ(assistant::could_not_start_text(std::nullopt), "Tavrine could not start.");
    EXPECT_EQ(assistant::could_not_start_text(""), "Tavrine could not start.");
    EXPECT_EQ(assistant::could_not_start_text("  boom "), "Tavrine could not start:   boom ");
}

}  // namespace
}  // namespace tavrine::test
