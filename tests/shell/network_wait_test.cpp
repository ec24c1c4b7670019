// Network work never holds the producer's local commands, and a refresh that cannot reach the
// backend is not an ended session. Everything goes through the headless host, with the session
// in the real credential store: runs under tests/support/with-keyring.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backend/fake_backend.h"
#include "host/dispatch_client.h"
#include "live/fake_live.h"
#include "support/eventually.h"
#include "support/process_probe.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DispatchClient;
using test::FakeBackend;
using test::FakeLive;
using test::LiveReply;
using test::Reply;

// The answer every scripted refresh gives: a new access token, its lifetime in seconds and a new
// refresh token. The new token differs from the "rt-1" each test stores, so a check can tell which
// token a refresh sent.
const json token_answer = {{"access_token", "access-1"}, {"expires_in", 3600}, {"refresh_token", "rt-2"}};

// The fakes a held call may wait on, and the host that asks them.
struct Road {
    test::IsolatedHome home;  // before the fake Live, which then names its own port
    test::TempDir scratch;
    FakeBackend backend;
    FakeLive live;
    std::vector<std::string> environment() {
        fs::copy(TAVRINE_STAND_IN_ENGINE, scratch / "kit", fs::copy_options::recursive);
        return {"TAVRINE_BACKEND_URL=" + backend.url(), "TAVRINE_BACKEND_KEY=anon-key",
                "TAVRINE_KIT=" + (scratch / "kit").string()};
    }
};

// One command that must wait on the network. It holds how to stall it, how to see that it reached
// its fake, how to let it go, and the "ok" value its answer must carry once released. A null
// answer_after_release means the released call answers null.
struct HeldCall {
    std::string name;
    std::string command;
    json args;
    // Scripts the fakes and holds the call's network exchange.
    std::function<void(Road&)> hold;
    // The held exchange has reached its fake.
    std::function<bool(Road&)> arrived;
    // Lets the held exchange go on, so the held call can finish.
    std::function<void(Road&)> release;
    json answer_after_release;
};

// A command that works only on local state. It must answer while a held call still waits.
struct LocalCall {
    std::string command;
    json args;
    // Checks the value answered.
    std::function<void(const json&)> check;
};

// Captures the expected value by copy, so the checker stays valid after the argument is gone.
std::function<void(const json&)> equals(json expected) {
    return [expected](const json& answer) { EXPECT_EQ(answer, expected); };
}

TEST(NetworkWait, LocalCommandsAnswerWhileANetworkCallIsHeld) {
    // Four ways a call can wait: on a token refresh, on a backend read, on a backend write and on
    // a Live request.
    const std::vector<HeldCall> held_calls = {
        {"a refresh that never answers (a message sent with an expired session)",
         "chat_send",
         {{"text", "hello"}},
         [](Road& r) {
             // The refresh is scripted to succeed, so only the hold keeps it waiting. Once
             // released, the message goes on with a valid token and answers null.
             r.backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer)});
             r.backend.hold("/auth/v1/token");
         },
         [](Road& r) { return !r.backend.requests_to("/auth/v1/token").empty(); },
         [](Road& r) { r.backend.release(); },
         nullptr},
        {"a backend read that never answers",
         "credit_balance",
         json::object(),
         [](Road& r) {
             r.backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer)});
             r.backend.script("GET", "/rest/v1/profiles", {Reply::json(200, json::array({{{"id", "p-1"}}}))});
             // The token answers at once, so the call gets past the refresh and stalls on the
             // profiles read. Its arrival is therefore checked on that path, not on the token
             // path.
             r.backend.hold("/rest/v1/profiles");
         },
         [](Road& r) { return !r.backend.requests_to("/rest/v1/profiles").empty(); },
         [](Road& r) { r.backend.release(); },
         {{"id", "p-1"}}},
        {"a backend write that never answers (account deletion)",
         "delete_account",
         {{"reason", nullptr}, {"comment", nullptr}},
         [](Road& r) {
             r.backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer)});
             r.backend.script("POST", "/functions/v1/delete-account", {Reply::json(200, json::object())});
             r.backend.hold("/functions/v1/delete-account");
         },
         [](Road& r) { return !r.backend.requests_to("/functions/v1/delete-account").empty(); },
         [](Road& r) { r.backend.release(); },
         nullptr},
        {"a Live request that never answers (undo)",
         "undo_last_turn",
         json::object(),
         [](Road& r) {
             // The undo request is given a whole answer. The held call is expected to return its
             // "result" object once released.
             r.live.answer("tavrine_undo_group",
                           LiveReply::whole(R"({"result":{"undone":true,"exact":true}})"));
             // Live has no request path to watch, so arrival is seen as a connection reaching the
             // fake.
             r.live.hold();
         },
         [](Road& r) { return r.live.connections() > 0; },
         [](Road& r) { r.live.release(); },
         {{"exact", true}, {"undone", true}}},
    };
    // Order matters here. save_chat writes what load_chat and list_chats read back, with startedAt
    // answered as started_at. save_profile writes what load_studio returns. has_account is true
    // because the session was stored before the held call.
    const std::vector<LocalCall> local_calls = {
        {"save_chat",
         {{"id", "c1"}, {"title", "Kick"}, {"startedAt", "2024-05-01"}, {"messages", json::array()}},
         equals(nullptr)},
        {"load_chat",
         {{"id", "c1"}},
         equals(
             {{"id", "c1"}, {"messages", json::array()}, {"started_at", "2024-05-01"}, {"title", "Kick"}})},
        {"list_chats", json::object(),
         equals(json::array({{{"id", "c1"}, {"started_at", "2024-05-01"}, {"title", "Kick"}}}))},
        {"save_profile",
         {{"profile", {{"name", "p"}}}},
         [](const json& answer) {
             // ASSERT stops the check here, so get<std::string>() is never called on a value that
             // is not a string.
             ASSERT_TRUE(answer.is_string()) << answer.dump();
             EXPECT_TRUE(answer.get<std::string>().ends_with("/Tavrine/profile.json")) << answer;
         }},
        {"load_studio", json::object(),
         [](const json& answer) {
             EXPECT_EQ(answer["profile"], (json{{"name", "p"}}));
         }},
        {"has_account", json::object(), equals(true)},
    };

    // Each held call gets its own fakes, home and host. No hold, session or chat from one case
    // reaches the next.
    for (const auto& held : held_calls) {
        SCOPED_TRACE(held.name);
        Road road;
        // The fakes are scripted before the host starts, so the held call's first request already
        // meets the hold.
        held.hold(road);
        DispatchClient host({}, road.environment());
        // Not waited for: the held call must still see the session it stored.
        host.send("store_session", {{"refreshToken", "rt-1"}});
        // send returns the request id without waiting. held_id later picks out this call's answer
        // among the host's lines.
        const int held_id = host.send(held.command, held.args);
        // Waiting until the exchange reaches its fake means the call really is blocked on the
        // network, not merely queued, before the local commands are tried.
        ASSERT_TRUE(test::eventually([&] { return held.arrived(road); }, 20s));

        for (const auto& local : local_calls) {
            SCOPED_TRACE(local.command);
            // call waits for this command's own answer. If local commands were queued behind the
            // held one, this would stall instead of answering.
            json answer = host.call(local.command, local.args);
            ASSERT_TRUE(answer.contains("ok")) << answer.dump();
            local.check(answer["ok"]);
        }
        // Goes through every line the host has written so far. A line with held_id means the held
        // call finished early, and then the local answers would prove nothing.
        for (const auto& line : host.lines())
            ASSERT_NE(line.value("id", json()), held_id)
                << "the held call ended before its release: " << line.dump();

        held.release(road);
        // Compares the whole answer line, id included, within 30 seconds of the release.
        EXPECT_EQ(host.answer(held_id, 30s), (json{{"id", held_id}, {"ok", held.answer_after_release}}));
        if (held.command == "chat_send") {
            // The refresh sent the token the ordered call before it stored.
            EXPECT_EQ(road.backend.requests_to("/auth/v1/token").front().json_body()["refresh_token"],
                      "rt-1");
            // Only the message started a chat, so it is stopped before the host is asked to
            // finish.
            EXPECT_EQ(host.call("chat_stop")["ok"], nullptr);
        }
        // finish returns the host's exit status; 0 is expected once nothing is held.
        EXPECT_EQ(host.finish(30s), 0);
    }
}

// The stand-in agent's log: one JSON object a line; none before the agent first wrote.
std::vector<json> agent_log(const fs::path& path) {
    // With exceptions turned off, a line that is not valid JSON parses to a discarded value and is
    // skipped rather than thrown. An example is a last line the agent is still writing. A log file
    // that does not exist yet leaves the stream failed, and the result is empty.
    std::vector<json> entries;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (auto entry = json::parse(line, nullptr, false); !entry.is_discarded()) entries.push_back(entry);
    return entries;
}

// value("event", "") gives "" for an entry without an event, so such entries never match a named
// event.
std::vector<json> log_entries(const std::vector<json>& log, const std::string& event) {
    std::vector<json> found;
    for (const json& entry : log)
        if (entry.value("event", "") == event) found.push_back(entry);
    return found;
}

TEST(NetworkWait, AStopOrSignOutAnswersWhileAMessageWaitsForItsTokenAndNoAgentComesBack) {
    struct Case {
        std::string command;
        // Checked while the refresh is still held, after the command answered.
        std::function<void(DispatchClient&)> after;
        // Makes a session for the message that follows the release.
        std::function<void(DispatchClient&)> sign_in_again;
    };
    // After sign_out the stored session is gone. has_account must then be false, and a new session
    // "rt-3" is stored before the later message can run.
    const std::vector<Case> cases = {
        {"chat_stop", [](DispatchClient&) {}, [](DispatchClient&) {}},
        {"sign_out", [](DispatchClient& host) { EXPECT_EQ(host.call("has_account")["ok"], false); },
         [](DispatchClient& host) {
             ASSERT_EQ(host.call("store_session", {{"refreshToken", "rt-3"}})["ok"], nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Road road;
        road.backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer)});
        // The message's refresh is scripted to succeed but held, so the message stays stuck
        // waiting for its token.
        road.backend.hold("/auth/v1/token");
        const fs::path log_path = road.scratch / "agent.jsonl";
        auto environment = road.environment();
        environment.push_back("TAVRINE_AGENT_LOG=" + log_path.string());
        DispatchClient host({}, environment);
        // Unlike the first test, this waits for store_session, so the session is stored before the
        // message is sent.
        ASSERT_EQ(host.call("store_session", {{"refreshToken", "rt-1"}})["ok"], nullptr);
        // No agent runs, so this message must start one, and its refresh is held.
        const int send_id = host.send("chat_send", {{"text", "hello"}});
        ASSERT_TRUE(
            test::eventually([&] { return !road.backend.requests_to("/auth/v1/token").empty(); }, 20s));

        // The command is the next request sent after the message, so its answer carries send_id +
        // 1. It must come while the refresh is still held.
        EXPECT_EQ(host.call(c.command), (json{{"id", send_id + 1}, {"ok", nullptr}}));
        c.after(host);
        for (const auto& line : host.lines())
            ASSERT_NE(line.value("id", json()), send_id)
                << "the message ended before its release: " << line.dump();

        // The refresh now answers with a valid token, but the message has already been overtaken.
        road.backend.release();
        // The message was overtaken: it answers as a stopped one does and starts nothing.
        EXPECT_EQ(host.answer(send_id, 30s), (json{{"id", send_id}, {"ok", nullptr}}));

        // A later message starts the one agent there is; had the overtaken message started one,
        // its own line would come first.
        c.sign_in_again(host);
        // The longer limit leaves time for this message to start the agent.
        ASSERT_EQ(host.call("chat_send", {{"text", "again"}}, 30s)["ok"], nullptr);
        // Waits until the agent logs a received line, which shows it is running and has been
        // handed the message.
        ASSERT_TRUE(test::eventually([&] { return !log_entries(agent_log(log_path), "line").empty(); }, 20s));
        const auto log = agent_log(log_path);
        const auto starts = log_entries(log, "start");
        // Exactly one start shows the overtaken message launched no agent of its own after its
        // refresh came back.
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(log_entries(log, "line").front()["line"], R"({"text":"again","type":"user"})");

        EXPECT_EQ(host.call("chat_stop")["ok"], nullptr);
        EXPECT_EQ(host.finish(30s), 0);
        // The start entry records the agent's process id. After chat_stop and finish, that process
        // must have exited.
        const int agent_pid = starts.front()["pid"].get<int>();
        EXPECT_TRUE(test::eventually([&] { return test::process_gone(agent_pid); }, 20s))
            << "agent " << agent_pid;
    }
}

TEST(NetworkWait, OnlyARefusedRefreshEndsTheSession) {
    // The exact errors whoami must give: the first when the backend refuses the refresh, the
    // second when it cannot be reached.
    const std::string expired = "Your session expired. Please sign in again.";
    const std::string offline = "Cannot reach Tavrine. Check your internet connection.";
    struct Case {
        std::string name;
        // Scripts the backend's answer to the refresh; false: no backend listens at all.
        std::function<void(FakeBackend&)> script;
        std::string answer;
        // Whether has_account is still true after the failed whoami, meaning the stored refresh
        // token was kept.
        bool token_remains;
    };
    const std::vector<Case> cases = {
        {"refused with 400",
         [](FakeBackend& b) {
             b.script(
                 "POST", "/auth/v1/token",
                 {Reply::json(400, test::backend_errors::oauth("invalid_grant", "Invalid Refresh Token"))});
         },
         expired, false},
        {"refused with 401",
         [](FakeBackend& b) {
             b.script("POST", "/auth/v1/token",
                      {Reply::json(401, test::backend_errors::message("401", "no"))});
         },
         expired, false},
        {"connection refused", nullptr, offline, true},
        {"time-out",
         [](FakeBackend& b) {
             b.script("POST", "/auth/v1/token", {Reply::json(200, token_answer)});
             // With the host's stall limit at one second, this held refresh counts as a time-out
             // and not as a refusal.
             b.hold("/auth/v1/token");
         },
         offline, true},
        {"server error 502",
         [](FakeBackend& b) { b.script("POST", "/auth/v1/token", {Reply::text(502, "Bad gateway")}); },
         offline, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::IsolatedHome home;
        FakeBackend backend;
        // A port that refuses connections, used as the backend address only in the case with no
        // script.
        test::RefusingPort nobody;
        std::string url = backend.url();
        if (c.script)
            c.script(backend);
        else
            url = "http://127.0.0.1:" + std::to_string(nobody.port());
        // A stalled exchange gives up after a second here, not after the program's minute.
        DispatchClient host({}, {"TAVRINE_BACKEND_URL=" + url, "TAVRINE_BACKEND_KEY=anon-key",
                                 "TAVRINE_TEST_HTTP_STALL_MS=1000"});
        ASSERT_EQ(host.call("store_session", {{"refreshToken", "rt-1"}})["ok"], nullptr);
        // whoami has to refresh the stored token first. The 30-second limit is well above the
        // one-second stall.
        EXPECT_EQ(host.call("whoami", json::object(), 30s)["error"], c.answer);
        EXPECT_EQ(host.call("has_account")["ok"], c.token_remains);
        EXPECT_EQ(host.finish(), 0);
        // Lets go of any exchange still held, as in the time-out case, before this iteration's
        // fakes are destroyed.
        backend.release();
    }
}

}  // namespace
}  // namespace tavrine
