// Starting the agent and the messages that reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "assistant/agent_fixture.h"
#include "assistant/agent_message.h"
#include "assistant/assistant.h"
#include "support/assistant_peer.h"
#include "support/process_probe.h"

namespace tavrine::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using assistant::AssistantTestPeer;
using assistant::chat_context;
using assistant::chat_reset;
using assistant::chat_send;
using assistant::chat_warmup;

using AgentMessages = AgentMachine;

// "sha256:" and the first 12 hex digits of the SHA-256 of "token-1" and "token-2": what the
// stand-in agent logs in place of the token.
constexpr const char* kToken1Fingerprint = "sha256:3f08aace122e";
constexpr const char* kToken2AuthLine = R"({"token":"sha256:0f6bffa9661c","type":"auth"})";

// No entry of the stand-in agent's log holds a raw token.
void expect_no_raw_token(const std::vector<json>& entries) {
    for (const json& entry : entries)
        for (const char* token : {"token-1", "token-2"})
            EXPECT_EQ(entry.dump().find(token), std::string::npos) << entry.dump();
}

TEST_F(AgentMessages, FirstMessageStartsTheAgentOnceWithItsCommandLineAndEnvironment) {
    ASSERT_TRUE(chat_send(events_, assistant_, "two\nlines", options_).ok());
    ASSERT_TRUE(wait_for_event("done"));
    ASSERT_TRUE(chat_send(events_, assistant_, "again", options_).ok());

    std::vector<std::string> expected_args = {"run",         "--directory", (kit() / "base").string(),
                                              "--with",      "anthropic",   "--with",
                                              "mcp>=1.9,<2", "python",      agent_file().string()};
    ASSERT_EQ(uv_calls().size(), 1u);
    EXPECT_EQ(uv_calls()[0], expected_args);

    auto starts = agent_log("start");
    ASSERT_EQ(starts.size(), 1u);
    // The access token reaches the agent, but its log holds only the fingerprint (sha256:…).
    EXPECT_EQ(starts[0]["env"], (json{{"ANTHROPIC_API_KEY", kToken1Fingerprint},
                                      {"ANTHROPIC_BASE_URL", "http://backend.test/functions/v1/chat"},
                                      {"PYTHONUNBUFFERED", "1"}}));
    EXPECT_EQ(tokens_issued_, 1);
    expect_no_raw_token(agent_log("start"));
    expect_no_raw_token(agent_log("line"));

    // No "auth" line after a start; the line break travels escaped inside one line.
    ASSERT_TRUE(wait_for_lines(2));
    EXPECT_EQ(agent_lines(), (std::vector<std::string>{R"({"text":"two\nlines","type":"user"})",
                                                       R"({"text":"again","type":"user"})"}));

    auto answer = [](const std::string& said) {
        std::string reply = "(stand-in agent) You said: " + said;
        std::vector<json> events = {{{"name", "get_session_info"}, {"type", "tool"}},
                                    {{"name", "get_session_info"}, {"ok", true}, {"type", "tool_done"}}};
        for (size_t at = 0; at < reply.size(); at += 16)
            events.push_back({{"delta", reply.substr(at, 16)}, {"type", "text"}});
        events.push_back({{"type", "done"}});
        return events;
    };
    auto expected = answer("two\nlines");
    for (auto& event : answer("again")) expected.push_back(event);
    ASSERT_TRUE(eventually([&] { return assistant_events().size() >= expected.size(); }));
    EXPECT_EQ(assistant_events(), expected);

    EXPECT_EQ(assistant_.generation(), 1u);
    EXPECT_EQ(assistant_.turn(), 2u);
    EXPECT_FALSE(assistant_.busy());
}

TEST_F(AgentMessages, EachCommandWritesItsExactLine) {
    ASSERT_TRUE(chat_warmup(events_, assistant_, options_).ok());
    ASSERT_TRUE(chat_reset(events_, assistant_, options_).ok());
    ASSERT_TRUE(chat_context(events_, assistant_, nullptr, options_).ok());
    json page_context = {
        {"project", "Beat"}, {"memo", {"likes tape"}}, {"recent", json::array()}, {"type", "mine"}};
    ASSERT_TRUE(chat_context(events_, assistant_, page_context, options_).ok());
    ASSERT_TRUE(wait_for_lines(4));
    EXPECT_EQ(agent_lines(), (std::vector<std::string>{
                                 R"({"type":"ping"})",
                                 R"({"type":"reset"})",
                                 R"({"type":"context"})",
                                 R"({"memo":["likes tape"],"project":"Beat","recent":[],"type":"context"})",
                             }));
    EXPECT_EQ(uv_calls().size(), 1u);
    EXPECT_EQ(assistant_.turn(), 0u);
}

TEST_F(AgentMessages, AContextThatIsNeitherObjectNorNullIsRefusedAndNothingIsWritten) {
    for (const json& context : {json(42), json("text"), json::array({1}), json(true)})
        EXPECT_EQ(chat_context(events_, assistant_, context, options_).error(),
                  assistant::invalid_context_text);
    EXPECT_TRUE(uv_calls().empty()) << "no agent started for a refused context";

    ASSERT_TRUE(chat_warmup(events_, assistant_, options_).ok());
    EXPECT_FALSE(chat_context(events_, assistant_, json("text"), options_).ok());
    ASSERT_TRUE(chat_reset(events_, assistant_, options_).ok());
    ASSERT_TRUE(wait_for_lines(2));
    EXPECT_EQ(agent_lines(), (std::vector<std::string>{R"({"type":"ping"})", R"({"type":"reset"})"}));
}

TEST_F(AgentMessages, AFreshTokenGoesAheadOnlyOnceTheLastIsOlderThanTheAgeLimit) {
    options_.token_max_age = 2400s;
    ASSERT_TRUE(chat_warmup(events_, assistant_, options_).ok());
    clock_ += 2400s;  // exactly the limit: still fresh
    ASSERT_TRUE(chat_reset(events_, assistant_, options_).ok());
    clock_ += 1ns;
    ASSERT_TRUE(chat_send(events_, assistant_, "hi", options_).ok());
    ASSERT_TRUE(chat_reset(events_, assistant_, options_).ok());
    clock_ += 2400s;
    ASSERT_TRUE(chat_reset(events_, assistant_, options_).ok());
    ASSERT_TRUE(wait_for_lines(5));
    EXPECT_EQ(agent_lines(), (std::vector<std::string>{
                                 R"({"type":"ping"})",
                                 R"({"type":"reset"})",
                                 kToken2AuthLine,
                                 R"({"text":"hi","type":"user"})",
                                 R"({"type":"reset"})",
                                 R"({"type":"reset"})",
                             }));
    expect_no_raw_token(agent_log("start"));
    expect_no_raw_token(agent_log("line"));
}

TEST_F(AgentMessages, AFailedHandOverKeepsTheAgentAndTheNextMessageTriesAgain) {
    ASSERT_TRUE(chat_warmup(events_, assistant_, options_).ok());
    clock_ += 2401s;
    token_error_ = "Your session expired. Please sign in again.";
    EXPECT_EQ(chat_reset(events_, assistant_, options_).error(),
              "Your session expired. Please sign in again.");
    token_error_.reset();
    ASSERT_TRUE(chat_reset(events_, assistant_, options_).ok());
    ASSERT_TRUE(wait_for_lines(3));
    EXPECT_EQ(agent_lines(),
              (std::vector<std::string>{R"({"type":"ping"})", kToken2AuthLine, R"({"type":"reset"})"}));
    EXPECT_EQ(uv_calls().size(), 1u);
}

TEST_F(AgentMessages, AFailedTokenAtTheStartStartsNothing) {
    token_error_ = "Not signed in.";
    EXPECT_EQ(chat_send(events_, assistant_, "hi", options_).error(), "Not signed in.");
    EXPECT_EQ(assistant_.generation(), 0u);
    EXPECT_TRUE(uv_calls().empty());
    EXPECT_FALSE(AssistantTestPeer::has_agent(assistant_));
    // The failed send leaves the turn counted and the assistant busy.
    EXPECT_TRUE(assistant_.busy());
    EXPECT_EQ(assistant_.turn(), 1u);
}

TEST_F(AgentMessages, AnAgentThatCannotBeStartedIsReportedAndTheNextMessageTriesAgain) {
    options_.uv_program = [] { return fs::path("/nonexistent/uv"); };
    auto failed = chat_warmup(events_, assistant_, options_);
    EXPECT_EQ(failed.error(), "Could not start the assistant: No such file or directory (os error 2)");
    EXPECT_EQ(assistant_.generation(), 1u) << "a start counts once its token was had";
    EXPECT_FALSE(AssistantTestPeer::token_handed_over(assistant_));

    options_ = assistant::engine_agent_options(
        kit().string(), engine::InstalledEngine(), {home_.folders().home, home_.folders().cache_root},
        storage::AppLog(home_.folders()), storage::DataFolder(home_.folders()));
    options_.access_token = [] { return Result<std::string>("token"); };
    options_.now = [this] { return clock_; };
    ASSERT_TRUE(chat_warmup(events_, assistant_, options_).ok());
    EXPECT_EQ(assistant_.generation(), 2u);
}

TEST_F(AgentMessages, OnlyAContextMessageRestartsAnAgentWhoseCodeChanged) {
    ASSERT_TRUE(chat_warmup(events_, assistant_, options_).ok());
    ASSERT_TRUE(wait_for_lines(1));
    auto first_pid = agent_log("start")[0]["pid"];
    fs::last_write_time(agent_file(), fs::last_write_time(agent_file()) + 10s);

    ASSERT_TRUE(chat_reset(events_, assistant_, options_).ok());
    ASSERT_TRUE(chat_send(events_, assistant_, "hi", options_).ok());
    ASSERT_TRUE(wait_for_event("done"));
    EXPECT_EQ(uv_calls().size(), 1u) << "other messages never restart";

    ASSERT_TRUE(chat_context(events_, assistant_, nullptr, options_).ok());
    ASSERT_TRUE(wait_for_lines(4));
    auto starts = agent_log("start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NE(starts[1]["pid"], first_pid);
    EXPECT_EQ(agent_lines().back(), R"({"type":"context"})");
    EXPECT_EQ(assistant_.generation(), 3u);

    // The ended run stays silent; the code is unchanged since, so the next context goes through.
    ASSERT_TRUE(chat_context(events_, assistant_, nullptr, options_).ok());
    ASSERT_TRUE(wait_for_lines(5));
    EXPECT_EQ(agent_log("start").size(), 2u);
    // The replaced agent is gone and a whole answer came back after that: its run has had every
    // chance to speak by then.
    ASSERT_TRUE(eventually([&] { return process_gone(first_pid.get<pid_t>()); }));
    auto answers = [&] {
        auto events = assistant_events();
        return std::count(events.begin(), events.end(), json{{"type", "done"}});
    };
    ASSERT_EQ(answers(), 1);
    ASSERT_TRUE(chat_send(events_, assistant_, "after", options_).ok());
    ASSERT_TRUE(eventually([&] { return answers() == 2; }));
    for (const auto& event : assistant_events()) {
        EXPECT_NE(event["type"], "exit");
        EXPECT_NE(event["type"], "error");
    }
}

TEST_F(AgentMessages, ProgramFilesUnreadableAtTheStartAndNowCountAsUnchanged) {
    ASSERT_TRUE(chat_warmup(events_, assistant_, options_).ok());
    ASSERT_TRUE(wait_for_lines(1));
    // The running agent has its program in memory; both files leave the kit, and the start is
    // made to look as if they could not be read then either.
    fs::remove(agent_file());
    fs::remove(kit() / "tavrine" / "assistant" / "APP_PROMPT.md");
    AssistantTestPeer::forget_code_stamp(assistant_);
    ASSERT_TRUE(chat_context(events_, assistant_, nullptr, options_).ok());
    ASSERT_TRUE(wait_for_lines(2));
    EXPECT_EQ(uv_calls().size(), 1u);
    EXPECT_EQ(assistant_.generation(), 1u);
}

TEST_F(AgentMessages, AnAgentThatExitedIsReplacedByTheNextMessage) {
    control({{"answer", "exit"}});
    ASSERT_TRUE(chat_send(events_, assistant_, "bye", options_).ok());
    ASSERT_TRUE(wait_for_event("exit"));
    EXPECT_EQ(assistant_events(),
              (std::vector<json>{{{"delta", "bye"}, {"type", "text"}}, {{"type", "exit"}}}));
    EXPECT_FALSE(assistant_.busy());
    // Its output ends a moment before the process does.
    ASSERT_TRUE(eventually([&] { return !AssistantTestPeer::agent_running(assistant_); }));

    control(json::object());
    ASSERT_TRUE(chat_send(events_, assistant_, "hello", options_).ok());
    ASSERT_TRUE(eventually([&] { return agent_lines().size() == 2; }));
    EXPECT_EQ(agent_log("start").size(), 2u);
    EXPECT_EQ(agent_lines().back(), R"({"text":"hello","type":"user"})");
    EXPECT_EQ(assistant_.generation(), 2u);
}

TEST(AgentMessageLines, AreCompactSortedAndOneLine) {
    EXPECT_EQ(assistant::agent_message_line(assistant::user_message("a\"b\nc")),
              R"({"text":"a\"b\nc","type":"user"})");
    EXPECT_EQ(assistant::agent_message_line(assistant::auth_message("t")), R"({"token":"t","type":"auth"})");
    EXPECT_EQ(assistant::agent_message_line(assistant::user_message("\xff")),
              "{\"text\":\"\xEF\xBF\xBD\",\"type\":\"user\"}");
}

}  // namespace
}  // namespace tavrine::test
