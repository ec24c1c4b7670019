// Two copies of the program on one data folder, through the headless host: whatever either
// acknowledged is there afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/host/dispatch_client.h"
#include "support/live/fake_live.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using test::DispatchClient;
using test::FakeLive;
using test::LiveReply;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(SharedDataFolder, TwoHostsAppendingAndTakingSnapshotsAtOnceLoseNothingAcknowledged) {
    test::IsolatedHome home;
    const fs::path set = home.home() / "Music" / "Beat.als";
    test::write_file(set, "set");
    FakeLive live;
    live.answer("get_session_path", LiveReply::whole(json{{"result", {{"path", set.string()}}}}.dump()));
    live.answer("get_session_info", LiveReply::whole(R"({"result":{"tempo":120,"track_count":4}})"));

    // Within the thread's and the index's caps, so every acknowledged write must stay.
    constexpr int hosts = 2, messages = 60, takes = 24;
    std::vector<std::unique_ptr<DispatchClient>> running;
    for (int h = 0; h < hosts; ++h) running.push_back(std::make_unique<DispatchClient>());

    // Each host has a few requests in flight at all times, which it works on side by side, beside
    // the other host's (a few: the fake Live's backlog is small, and a refused connection would
    // fail a take).
    struct Request {
        std::string command;
        json args;
    };
    std::vector<std::vector<Request>> planned(hosts);
    for (int h = 0; h < hosts; ++h) {
        for (int i = 0; i < messages; ++i) {
            const std::string text = "host " + std::to_string(h) + " message " + std::to_string(i);
            planned[h].push_back({"chat_append", {{"role", "user"}, {"text", text}}});
            if (i < takes) planned[h].push_back({"snapshot_now", {{"reason", "manual"}}});
        }
    }
    constexpr size_t in_flight = 3;
    struct Sent {
        int id;
        Request request;
    };
    std::vector<std::deque<Sent>> waiting(hosts);
    std::vector<size_t> next(hosts, 0);
    auto send_next = [&](int h) {
        if (next[h] == planned[h].size()) return;
        const Request& request = planned[h][next[h]++];
        waiting[h].push_back({running[h]->send(request.command, request.args), request});
    };
    for (int h = 0; h < hosts; ++h)
        for (size_t i = 0; i < in_flight; ++i) send_next(h);
    std::set<std::string> appended, taken;
    for (bool more = true; more;) {
        more = false;
        for (int h = 0; h < hosts; ++h) {
            if (waiting[h].empty()) continue;
            more = true;
            const Sent sent = waiting[h].front();
            waiting[h].pop_front();
            json answer = running[h]->answer(sent.id, std::chrono::seconds(120));
            ASSERT_TRUE(answer.contains("ok")) << sent.request.command << ": " << answer;
            if (sent.request.command == "chat_append") {
                appended.insert(sent.request.args["text"].get<std::string>());
            } else {
                taken.insert(answer["ok"]["file"].get<std::string>());
            }
            send_next(h);
        }
    }
    for (auto& host : running) EXPECT_EQ(host->finish(std::chrono::seconds(60)), 0);
    EXPECT_EQ(appended.size(), size_t{hosts * messages});
    EXPECT_EQ(taken.size(), size_t{hosts * takes}) << "two takes acknowledged one copy";

    DispatchClient reader;
    std::set<std::string> kept_messages;
    const json history = reader.call("chat_history", json::object(), std::chrono::seconds(60));
    ASSERT_TRUE(history.contains("ok")) << history;
    for (const json& message : history["ok"]["messages"])
        kept_messages.insert(message["text"].get<std::string>());
    EXPECT_EQ(kept_messages, appended);

    const json listing = reader.call("list_snapshots", json::object(), std::chrono::seconds(60))["ok"];
    const fs::path folder = listing["folder"].get<std::string>();
    std::set<std::string> listed;
    for (const json& entry : listing["snapshots"]) listed.insert(entry["file"].get<std::string>());
    EXPECT_EQ(listed, taken);
    EXPECT_EQ(reader.finish(), 0);

    // Each listed snapshot has its copy, and the folders hold nothing else: no lock file among them.
    std::set<std::string> copies = taken;
    copies.insert("index.json");
    EXPECT_EQ(names_in(folder), copies);
    const fs::path data = home.folders().data;
    EXPECT_EQ(names_in(data / "threads"), std::set<std::string>{"Beat.json"});
    EXPECT_EQ(names_in(data / "snapshots"), std::set<std::string>{"Beat"});
}

}  // namespace
}  // namespace tavrine
