// The eight commands through the command table and the headless host, as the page calls them.
#include <gtest/gtest.h>

#include "support/host/dispatch_client.h"
#include "support/live/fake_live.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using test::DispatchClient;
using test::FakeLive;
using test::LiveReply;

// The commands take camelCase arguments ("startedAt") but list answers with "started_at". After a
// delete, loading answers a successful null, and a path-like id is refused with the page's error
// text.
TEST(HistoryCommands, SavedChatsRoundTripThroughTheHost) {
    test::IsolatedHome home;
    DispatchClient host;
    json messages = json::array({{{"role", "user"}, {"text", "make it swing"}}});

    EXPECT_EQ(host.call("save_chat", {{"id", "1715000000000"},
                                      {"title", "Swing"},
                                      {"startedAt", "2024-05-06T12:53:20.000Z"},
                                      {"messages", messages}})["ok"],
              nullptr);
    EXPECT_EQ(
        host.call("list_chats")["ok"],
        json::array(
            {{{"id", "1715000000000"}, {"started_at", "2024-05-06T12:53:20.000Z"}, {"title", "Swing"}}}));
    EXPECT_EQ(host.call("load_chat", {{"id", "1715000000000"}})["ok"]["messages"], messages);
    EXPECT_EQ(host.call("delete_chat", {{"id", "1715000000000"}})["ok"], nullptr);
    EXPECT_EQ(host.call("load_chat", {{"id", "1715000000000"}})["ok"], nullptr);

    EXPECT_EQ(
        host.call("save_chat",
                  {{"id", "../profile"}, {"title", "t"}, {"startedAt", "s"}, {"messages", nullptr}})["error"],
        "Invalid chat id.");
    // The file "../profile" would reach from the chats folder, which must not have been created.
    EXPECT_FALSE(fs::exists(home.folders().data / "profile.json"));
    EXPECT_EQ(host.finish(), 0);
}

TEST(HistoryCommands, TheOpenSetsThreadCollectsMessagesAndNotes) {
    test::IsolatedHome home;
    // The set file must exist: a saved set Live reports but the lookup cannot find does not give
    // its name as the key.
    test::write_file(home.home() / "Music" / "Beat.als", "");
    FakeLive live;
    live.answer(
        "get_session_path",
        LiveReply::whole(json{{"result", {{"path", (home.home() / "Music" / "Beat.als").string()}}}}.dump()));
    DispatchClient host;

    EXPECT_EQ(host.call("chat_history")["ok"],
              (json{{"memo", json::array()}, {"messages", json::array()}, {"project", "Beat"}}));
    EXPECT_EQ(host.call("chat_append", {{"role", "user"}, {"text", "add a bass"}})["ok"], nullptr);
    // The note is stored trimmed, as the history below shows.
    EXPECT_EQ(host.call("chat_remember", {{"note", "  tempo is 92  "}})["ok"], nullptr);

    json thread = host.call("chat_history")["ok"];
    EXPECT_EQ(thread["project"], "Beat");
    EXPECT_EQ(thread["memo"], json{"tempo is 92"});
    ASSERT_EQ(thread["messages"].size(), 1u);
    EXPECT_EQ(thread["messages"][0]["text"], "add a bass");
    // The thread is stored under the project key as its file name.
    EXPECT_TRUE(fs::exists(home.folders().data / "threads" / "Beat.json"));

    // Forgetting clears the messages but keeps the memo.
    EXPECT_EQ(host.call("chat_forget_thread")["ok"], nullptr);
    EXPECT_EQ(host.call("chat_history")["ok"],
              (json{{"memo", {"tempo is 92"}}, {"messages", json::array()}, {"project", "Beat"}}));
    EXPECT_EQ(host.finish(), 0);
}

// With no Live and no other thread files, the key falls back to "Untitled", so the planted array
// is the thread that gets read.
TEST(HistoryCommands, ABrokenThreadAnswersTheSentenceAndTheNeutralHistory) {
    test::IsolatedHome home;
    test::write_file(home.folders().data / "threads" / "Untitled.json", "[1, 2]");
    DispatchClient host;
    EXPECT_EQ(host.call("chat_append", {{"role", "user"}, {"text", "hi"}})["error"], "broken chat file");
    // The neutral history carries no "project" field.
    EXPECT_EQ(host.call("chat_history")["ok"], (json{{"memo", json::array()}, {"messages", json::array()}}));
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tavrine
