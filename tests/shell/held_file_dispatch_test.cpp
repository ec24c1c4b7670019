// A data file that another copy of the program holds, met through the headless host: the calls of
// other families answer at once; those of the file's own family wait behind its write, in their
// order, and the write gives up with its sentence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "storage/data_folder.h"
#include "support/host/dispatch_client.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DispatchClient;

struct Request {
    std::string command;
    json args;
};

// Where the answer of request `id` stands among the host's lines; -1: none.
long answer_position(const std::vector<json>& lines, int id) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].value("id", json()) == id) return static_cast<long>(i);
    return -1;
}

TEST(HeldFileDispatch, OnlyTheCallsOfTheHeldFilesFamilyWaitForItsWrite) {
    test::IsolatedHome home;
    // This test's process is the other copy: it holds the chat file for the whole test.
    const storage::DataFolder folder(home.folders());
    const fs::path held_file = folder.root() / "chats" / "held.json";
    const json before = {
        {"id", "held"}, {"messages", json::array()}, {"started_at", "2024-05-01"}, {"title", "before"}};
    ASSERT_TRUE(folder.write(held_file, before).ok());
    auto hold = folder.hold_lock(held_file);
    ASSERT_TRUE(hold.ok()) << hold.error();

    // The host's write gives up after this wait; the calls of the other families need a few
    // milliseconds each, and are sent with it.
    DispatchClient host({}, {"TAVRINE_TEST_LOCK_WAIT_MS=5000"});
    // Up before the clock starts, so the times below are the calls' own.
    ASSERT_EQ(host.call("engine_status").value("id", 0), 1);
    const Request held_save = {
        "save_chat",
        {{"id", "held"}, {"title", "after"}, {"startedAt", "2024-05-02"}, {"messages", json::array()}}};
    const std::vector<Request> other_families = {
        {"chat_stop", json::object()},
        {"load_studio", json::object()},
        {"save_profile", {{"profile", {{"name", "p"}}}}},
        {"has_account", json::object()},
        {"list_snapshots", json::object()},
        {"snapshot_projects", json::object()},
        {"ableton_status", json::object()},
        {"chat_history", json::object()},
    };
    // In call order, after the held write.
    const std::vector<Request> same_family = {
        {"list_chats", json::object()},
        {"save_chat",
         {{"id", "other"}, {"title", "Other"}, {"startedAt", "2024-05-03"}, {"messages", json::array()}}},
        {"load_chat", {{"id", "held"}}},
    };
    std::vector<std::pair<std::string, json>> requests{{held_save.command, held_save.args}};
    for (const auto& r : other_families) requests.emplace_back(r.command, r.args);
    for (const auto& r : same_family) requests.emplace_back(r.command, r.args);

    const auto sent = std::chrono::steady_clock::now();
    const std::vector<int> ids = host.send_together(requests);
    auto since_sent = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
            .count();
    };
    for (size_t i = 0; i < other_families.size(); ++i) {
        const json answer = host.answer(ids[1 + i], 30s);
        ASSERT_TRUE(answer.contains("ok") || answer.contains("error")) << other_families[i].command;
        std::printf("behind a held save: %s answered within %lld ms\n", other_families[i].command.c_str(),
                    static_cast<long long>(since_sent()));
    }
    const json held_answer = host.answer(ids[0], 30s);
    std::printf("behind a held save: the held save answered within %lld ms\n",
                static_cast<long long>(since_sent()));
    EXPECT_EQ(held_answer, (json{{"id", ids[0]}, {"error", storage::file_held_text}}));
    std::vector<json> same_answers;
    for (size_t i = 0; i < same_family.size(); ++i)
        same_answers.push_back(host.answer(ids[1 + other_families.size() + i], 30s));

    const auto& lines = host.lines();
    const long held_at = answer_position(lines, ids[0]);
    for (size_t i = 0; i < other_families.size(); ++i)
        EXPECT_LT(answer_position(lines, ids[1 + i]), held_at)
            << other_families[i].command << " waited for the held file's write";
    long previous = held_at;
    for (size_t i = 0; i < same_family.size(); ++i) {
        const long at = answer_position(lines, ids[1 + other_families.size() + i]);
        EXPECT_GT(at, previous) << same_family[i].command << " overtook a call of its family before it";
        previous = at;
    }

    // The file's family went on after the write gave up, and the held file is as it was.
    ASSERT_TRUE(same_answers[0].contains("ok")) << same_answers[0].dump();
    EXPECT_EQ(same_answers[0]["ok"],
              json::array({{{"id", "held"}, {"started_at", "2024-05-01"}, {"title", "before"}}}));
    EXPECT_EQ(same_answers[1].value("ok", json("missing")), nullptr) << same_answers[1].dump();
    EXPECT_EQ(same_answers[2].value("ok", json()), before);
    EXPECT_EQ(host.finish(30s), 0);
    EXPECT_EQ(folder.read(held_file), before);
}

}  // namespace
}  // namespace tavrine
