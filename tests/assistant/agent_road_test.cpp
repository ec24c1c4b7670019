// One chat message down the whole road: the page's commands through the headless host, the
// account's session from the real credential store refreshed at the fake backend, the agent
// started through the stand-in uv, and its answer back as events.
// Runs under tests/support/with-keyring (a private D-Bus session with an unlocked keyring).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backend/fake_backend.h"
#include "host/dispatch_client.h"
#include "support/eventually.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using test::DispatchClient;
using test::FakeBackend;
using test::Reply;

std::vector<json> json_lines(const fs::path& path) {
    std::vector<json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

TEST(AgentRoad, AMessageStartsTheAgentWithTheSessionsTokenAndItsAnswerComesBack) {
    tavrine::test::IsolatedHome home;  // its own data folders, and no Live of whoever runs the tests
    test::TempDir scratch;
    fs::copy(TAVRINE_STAND_IN_ENGINE, scratch / "kit", fs::copy_options::recursive);
    FakeBackend backend;
    backend.script(
        "POST", "/auth/v1/token",
        {Reply::json(200, {{"access_token", "access-1"}, {"expires_in", 3600}, {"refresh_token", "rt-2"}})});
    DispatchClient host({}, {"TAVRINE_BACKEND_URL=" + backend.url(), "TAVRINE_BACKEND_KEY=anon-key",
                             "TAVRINE_KIT=" + (scratch / "kit").string(),
                             "TAVRINE_AGENT_LOG=" + (scratch / "agent.jsonl").string()});

    ASSERT_EQ(host.call("store_session", {{"refreshToken", "rt-1"}})["ok"], nullptr);
    ASSERT_EQ(host.call("chat_send", {{"text", "hello"}})["ok"], nullptr);

    std::vector<json> answer;
    while (answer.empty() || answer.back() != json{{"type", "done"}}) {
        auto event = host.next_event("assistant");
        ASSERT_TRUE(event) << "the answer stopped short";
        answer.push_back(*event);
    }
    EXPECT_EQ(answer.front(), (json{{"name", "get_session_info"}, {"type", "tool"}}));

    auto log = json_lines(scratch / "agent.jsonl");
    ASSERT_GE(log.size(), 2u);
    // The agent's log keeps the access token's fingerprint ("sha256:" and the first 12 hex digits of
    // the SHA-256 of "access-1"), never the token.
    for (const json& entry : log) EXPECT_EQ(entry.dump().find("access-1"), std::string::npos) << entry.dump();
    EXPECT_EQ(log[0]["env"], (json{{"ANTHROPIC_API_KEY", "sha256:f4c2844f463b"},
                                   {"ANTHROPIC_BASE_URL", backend.url() + "/functions/v1/chat"},
                                   {"PYTHONUNBUFFERED", "1"}}));
    EXPECT_EQ(log[1]["line"], R"({"text":"hello","type":"user"})");
    EXPECT_EQ(backend.requests_to("/auth/v1/token").size(), 1u);

    EXPECT_EQ(host.call("chat_stop")["ok"], nullptr);
    EXPECT_EQ(host.finish(), 0);
}

// The warm-up's agent prints nothing until the first message; ending it on purpose is no failed
// start, while an agent that ends silently by itself still is.
TEST(AgentRoad, OnlyAnAgentThatEndsSilentlyByItselfSaysItCouldNotStart) {
    struct Case {
        const char* name;
        const char* control;  // the stand-in agent's start-up mode
        const char* end;      // the command that ends the session; none: the agent ends itself
        json end_args;
        bool could_not_start;
    };
    const Case cases[] = {
        {"sign-out right after sign-in", "", "sign_out", json::object(), false},
        {"account deletion right after sign-in",
         "",
         "delete_account",
         {{"reason", "other"}, {"comment", nullptr}},
         false},
        {"a start that ends by itself", "silent", nullptr, json::object(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavrine::test::IsolatedHome home;
        test::TempDir scratch;
        fs::copy(TAVRINE_STAND_IN_ENGINE, scratch / "kit", fs::copy_options::recursive);
        std::ofstream(scratch / "control.json") << json{{"start", c.control}}.dump();
        FakeBackend backend;
        backend.script(
            "POST", "/auth/v1/token",
            {Reply::json(200,
                         {{"access_token", "access-1"}, {"expires_in", 3600}, {"refresh_token", "rt-2"}})});
        backend.script("POST", "/functions/v1/delete-account", {Reply::text(200, "")});
        DispatchClient host({}, {"TAVRINE_BACKEND_URL=" + backend.url(), "TAVRINE_BACKEND_KEY=anon-key",
                                 "TAVRINE_KIT=" + (scratch / "kit").string(),
                                 "TAVRINE_AGENT_LOG=" + (scratch / "agent.jsonl").string(),
                                 "TAVRINE_AGENT_CONTROL=" + (scratch / "control.json").string()});

        ASSERT_EQ(host.call("store_session", {{"refreshToken", "rt-1"}})["ok"], nullptr);
        host.call("chat_warmup");
        if (c.end) {
            // The agent is up and has read the warm-up's ping: it is ended while it says nothing.
            ASSERT_TRUE(test::eventually(
                [&] {
                    if (!fs::exists(scratch / "agent.jsonl")) return false;
                    for (const json& entry : json_lines(scratch / "agent.jsonl"))
                        if (entry.value("line", "") == R"({"type":"ping"})") return true;
                    return false;
                },
                std::chrono::seconds(30)));
            EXPECT_EQ(host.call(c.end, c.end_args, std::chrono::seconds(30))["ok"], nullptr);
        }

        std::vector<json> events;
        while (events.empty() || events.back() != json{{"type", "exit"}}) {
            auto event = host.next_event("assistant", std::chrono::seconds(30));
            ASSERT_TRUE(event) << "the agent's end was never told";
            events.push_back(*event);
        }
        const std::vector<json> expected =
            c.could_not_start
                ? std::vector<json>{{{"message", "Tavrine could not start."}, {"type", "error"}},
                                    {{"type", "exit"}}}
                : std::vector<json>{{{"type", "exit"}}};
        EXPECT_EQ(events, expected);
        EXPECT_EQ(host.finish(), 0);
    }
}

}  // namespace
}  // namespace tavrine
