// Removal from the computer through the command table and the headless host: a signed-in program
// (the session in the real credential store) with a conversation under way and its agent running.
// Runs under tests/support/with-keyring.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/fake_backend.h"
#include "core/write_gate.h"
#include "host/dispatch_client.h"
#include "support/eventually.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using test::DispatchClient;
using test::FakeBackend;
using test::Reply;

// What a folder holds, by name, nothing when it is not there.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool agent_took(const fs::path& log, const std::string& line) {
    std::ifstream in(log);
    for (std::string entry; std::getline(in, entry);)
        if (auto value = parse_json_text(entry); value && value->value("line", "") == line) return true;
    return false;
}

TEST(RemovalRoad, ASignedInProgramWithAConversationUnderWayLeavesNothingButTheSnapshots) {
    test::IsolatedHome home;
    const Folders folders = home.folders();
    test::TempDir scratch;
    fs::copy(TAVRINE_STAND_IN_ENGINE, scratch / "kit", fs::copy_options::recursive);
    // The agent is in the middle of its answer when the removal comes.
    std::ofstream(scratch / "control.json") << json{{"answer", "hang"}}.dump();
    FakeBackend backend;
    backend.script(
        "POST", "/auth/v1/token",
        {Reply::json(200, {{"access_token", "access-1"}, {"expires_in", 3600}, {"refresh_token", "rt-2"}})});
    DispatchClient host({}, {"TAVRINE_BACKEND_URL=" + backend.url(), "TAVRINE_BACKEND_KEY=anon-key",
                             "TAVRINE_KIT=" + (scratch / "kit").string(),
                             "TAVRINE_AGENT_LOG=" + (scratch / "agent.jsonl").string(),
                             "TAVRINE_AGENT_CONTROL=" + (scratch / "control.json").string()});

    ASSERT_EQ(host.call("store_session", {{"refreshToken", "rt-1"}})["ok"], nullptr);
    ASSERT_EQ(host.call("save_profile", {{"profile", {{"name", "Ada"}}}})["ok"],
              (folders.data / "profile.json").string());
    const json chat = {
        {"id", "1700000000000"}, {"title", "Drums"}, {"startedAt", "2024-05-01T10:00:00.000Z"}};
    json question = chat;
    question["messages"] = json::array({{{"role", "user"}, {"text", "make the drums swing"}}});
    ASSERT_EQ(host.call("save_chat", question)["ok"], nullptr);
    ASSERT_EQ(host.call("chat_send", {{"text", "make the drums swing"}}, std::chrono::seconds(30))["ok"],
              nullptr);
    ASSERT_TRUE(test::eventually(
        [&] {
            return agent_took(scratch / "agent.jsonl", R"({"text":"make the drums swing","type":"user"})");
        },
        std::chrono::seconds(30)));
    test::write_file(folders.data / "snapshots/Song/1700000000.als", "the producer's set");
    // The installed engine, as a window program's start leaves it.
    test::write_file(folders.app_data / "engine/ENGINE_VERSION", "1");
    test::write_file(*folders.log_file, "1 [engine] {\"setup\":\"done\"}\n");

    // The page saves the conversation whole when it hears that the agent has ended, and it may be
    // saving it at any moment of the removal. It may also never hear that end: the removal closes
    // the page and ends the program without waiting for the agent's last event to be relayed, since
    // nothing the page does then may keep a file. So the page's save goes with the removal's
    // request, in one write that reaches the program whenever it ends, and the road waits for no
    // event.
    json whole = question;
    whole["messages"].push_back({{"role", "assistant"}, {"text", "Swing set to 58 %."}});
    const auto ids = host.send_together({{"remove_from_computer", json::object()}, {"save_chat", whole}});
    const int removal = ids[0];
    const int late_save = ids[1];
    // When the agent's end does reach the page before the program ends, the page saves once more:
    // after the agent was stopped, so after the removal began.
    std::optional<int> save_after_end;
    for (auto event = host.next_event("assistant", std::chrono::seconds(60)); event;
         event = host.next_event("assistant", std::chrono::seconds(60))) {
        if (event->value("type", "") != "exit") continue;
        try {
            save_after_end = host.send("save_chat", whole);
        } catch (const std::runtime_error&) {
            // The program ended in between: the page would have been closed.
        }
        break;
    }
    EXPECT_EQ(host.answer(removal, std::chrono::seconds(60))["ok"], nullptr);
    EXPECT_EQ(host.finish(std::chrono::seconds(30)), 0);

    // A save may be answered before the program ends. The one that went with the removal may have
    // been saved before the removal began (and deleted with the rest); otherwise, and always for the
    // one made after the agent's end, it is refused with the sentence.
    for (const json& line : host.lines()) {
        if (line.value("id", 0) == late_save && line.contains("error")) {
            EXPECT_EQ(line.value("error", ""), removal_begun_text) << line;
        }
        if (save_after_end && line.value("id", 0) == *save_after_end) {
            EXPECT_EQ(line.value("error", ""), removal_begun_text) << line;
        }
    }
    EXPECT_EQ(names_in(folders.data), std::vector<std::string>{"snapshots"});
    EXPECT_EQ(test::read_file(folders.data / "snapshots/Song/1700000000.als"), "the producer's set");
    EXPECT_FALSE(fs::exists(folders.app_data));
    EXPECT_FALSE(fs::exists(folders.log_file->parent_path()));
}

}  // namespace
}  // namespace tavrine
