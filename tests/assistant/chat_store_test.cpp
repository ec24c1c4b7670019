/*
 * Tests the saved-chat store in the data folder's "chats" subfolder, one "<id>.json" record per
 * chat. save_chat writes the record, and load_chat reads it back, giving null for a missing or
 * unreadable file. delete_chat removes it and list_chats returns summaries sorted by start time.
 * Each test builds its own ChatHome, so no state is shared between tests. The later tests plant
 * temporary leftovers, links, a FIFO and hostile ids. They check that listing shows only real
 * records without blocking, and that a refused id leaves every file under the home byte-for-byte
 * unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "assistant/history.h"
#include "core/json_text.h"
#include "storage/data_folder.h"
#include "support/settles_within.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

namespace tavrine::assistant {
namespace {

namespace fs = std::filesystem;
using test::with_data;

// A home of the test's own and the data folder a run with it uses.
struct ChatHome {
    // dir is declared before data, so it is built first and data can use its path; reordering
    // these members would hand data a path that does not exist yet.
    test::TempDir dir;
    storage::DataFolder data{test::folders_under(dir.path())};

    const fs::path& home() const { return dir.path(); }
    // Only the expected location: nothing here creates the folder, which is why listing with no
    // folder is tested separately.
    fs::path chats() const { return data.root() / "chats"; }
};

// Every file under `root` with its bytes, so a test can tell that nothing changed anywhere.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files[entry.path().string()] = entry.is_regular_file() ? test::read_file(entry.path()) : "<folder>";
    return files;
}

TEST(SavedChats, SaveWritesTheRecordAsGivenAndLoadGivesItBack) {
    ChatHome home;
    json messages = json::array({{{"role", "user"}, {"text", "hi"}}, {{"role", "ai"}, {"text", "hello"}}});
    // Saving the same id twice replaces the whole record: the expected file holds only the second
    // call's title, time and messages.
    ASSERT_EQ(
        save_chat(home.data, "1700000000000", "Old title", "2024-01-01T09:00:00Z", json(nullptr)).value(),
        nullptr);
    ASSERT_EQ(save_chat(home.data, "1700000000000", "Drums", "2024-01-01T10:00:00Z", messages).value(),
              nullptr);

    // Exact bytes: two-space indentation, keys in sorted order (id, messages, started_at, title)
    // and no newline at the end.
    EXPECT_EQ(test::read_file(home.chats() / "1700000000000.json"),
              "{\n  \"id\": \"1700000000000\",\n  \"messages\": [\n    {\n      \"role\": \"user\",\n"
              "      \"text\": \"hi\"\n    },\n    {\n      \"role\": \"ai\",\n      \"text\": \"hello\"\n"
              "    }\n  ],\n  \"started_at\": \"2024-01-01T10:00:00Z\",\n  \"title\": \"Drums\"\n}");
    EXPECT_EQ(load_chat(home.data, "1700000000000").value(), (json{{"id", "1700000000000"},
                                                                   {"messages", messages},
                                                                   {"started_at", "2024-01-01T10:00:00Z"},
                                                                   {"title", "Drums"}}));
}

TEST(SavedChats, LoadOfAMissingOrInvalidChatIsNull) {
    ChatHome home;
    // A missing id and an unparsable file both come back as a successful null, not as an error.
    EXPECT_EQ(load_chat(home.data, "404").value(), nullptr);
    test::write_file(home.chats() / "bad.json", "{not json");
    EXPECT_EQ(load_chat(home.data, "bad").value(), nullptr);
}

TEST(SavedChats, DeleteRemovesTheFileAndAMissingChatIsAnError) {
    ChatHome home;
    ASSERT_TRUE(save_chat(home.data, "7", "t", "s", json::array()).ok());
    EXPECT_EQ(delete_chat(home.data, "7").value(), nullptr);
    EXPECT_FALSE(fs::exists(home.chats() / "7.json"));

    auto again = delete_chat(home.data, "7");
    ASSERT_FALSE(again.ok());
    // A second delete passes the operating system's not-found error text through unchanged.
    EXPECT_EQ(again.error(), "No such file or directory (os error 2)");
}

TEST(SavedChats, ListWithoutAFolderIsEmpty) {
    ChatHome home;
    EXPECT_EQ(list_chats(home.data), json::array());
}

// Five of the seven entries are listed. broken.json, which does not parse, and folder.json, which
// is a directory, are left out, while list.json and numbered.json are listed even though they hold
// no usable start time.
TEST(SavedChats, ListPutsTextStartTimesNewestFirstAndTheRestAfterInListingOrder) {
    ChatHome home;
    ASSERT_TRUE(save_chat(home.data, "nine", "Nine", "2024-05-01T09:00:00.000Z", json::array()).ok());
    ASSERT_TRUE(save_chat(home.data, "ten", "Ten", "2024-05-01T10:00:00.000Z", json::array()).ok());
    ASSERT_TRUE(save_chat(home.data, "also-ten", "Also ten", "2024-05-01T10:00:00.000Z", json::array()).ok());
    test::write_file(home.chats() / "list.json", "[1, 2]");
    test::write_file(home.chats() / "numbered.json", R"({"id": "n", "started_at": 5, "title": "N"})");
    test::write_file(home.chats() / "broken.json", "{");
    fs::create_directories(home.chats() / "folder.json");

    json listed = list_chats(home.data);
    // Expected order: the two 10:00 records, then "nine" at 09:00, then the two undated ones.
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[2],
              (json{{"id", "nine"}, {"started_at", "2024-05-01T09:00:00.000Z"}, {"title", "Nine"}}));
    // Equal times and undated records keep the folder's own order.
    std::vector<json> undated_in_listing_order, equal_in_listing_order;
    // The reference order comes from the folder's own iteration rather than from sorting by name,
    // since the store keeps ties in that order.
    for (const auto& entry : fs::directory_iterator(home.chats())) {
        std::string name = entry.path().filename().string();
        // A record that is an array is still listed, with all three summary fields null.
        if (name == "list.json")
            undated_in_listing_order.push_back(
                json{{"id", nullptr}, {"started_at", nullptr}, {"title", nullptr}});
        // A start time that is not text is listed as given but counts as undated, so it goes after
        // every dated record.
        if (name == "numbered.json")
            undated_in_listing_order.push_back(json{{"id", "n"}, {"started_at", 5}, {"title", "N"}});
        if (name == "ten.json" || name == "also-ten.json")
            equal_in_listing_order.push_back(name == "ten.json" ? "ten" : "also-ten");
    }
    // The two 10:00 records come before 09:00, in the folder's order.
    EXPECT_EQ((std::vector<json>{listed[0]["id"], listed[1]["id"]}), equal_in_listing_order);
    EXPECT_EQ((std::vector<json>{listed[3], listed[4]}), undated_in_listing_order);
}

// The summary list_chats gives for a record saved under this id with title "T" and this start
// time.
json summary(const std::string& id) {
    return json{{"id", id}, {"started_at", "2024-05-01T10:00:00.000Z"}, {"title", "T"}};
}

// Each row plants one thing beside a saved "kept" record. The listing must show "kept" exactly
// once, and no ".json.tmp" name may remain in the folder once it has been listed.
TEST(SavedChats, WhatACrashOrAnIntruderLeavesInTheFolderNeverShowsUpAsAChat) {
    struct Planted {
        const char* name;
        std::function<void(const fs::path& chats, const fs::path& outside)> plant;
    };
    const std::string record = summary("planted").dump();
    const std::vector<Planted> table = {
        {"a write cut short (the chat twice)",
         [&](const fs::path& chats, const fs::path&) {
             // A cut-short copy next to the real kept.json; listing it would show "kept" twice.
             test::write_file(chats / "kept.json.tmp", summary("kept").dump());
         }},
        {"a deleted chat's leftover (a ghost)",
         [&](const fs::path& chats, const fs::path&) {
             // A second DataFolder over the same root as the test's own, since this lambda only
             // receives the chats path.
             const storage::DataFolder data{with_data(chats.parent_path())};
             ASSERT_TRUE(save_chat(data, "gone", "T", "2024-05-01T10:00:00.000Z", json::array()).ok());
             // The temporary file is written after the save and outlives the delete; listing it
             // would bring back a chat that no longer exists.
             test::write_file(chats / "gone.json.tmp", summary("gone").dump());
             ASSERT_TRUE(delete_chat(data, "gone").ok());
         }},
        {"a link out of the folder",
         [&](const fs::path& chats, const fs::path& outside) {
             // The link has a ".json" name and points at a valid record outside the folder, so
             // following it would list "planted".
             fs::create_symlink(outside, chats / "link.json");
         }},
        {"a pipe no one writes",
         [&](const fs::path& chats, const fs::path&) {
             // Opening a FIFO for reading blocks until some process writes to it, so a listing
             // that opens it would hang.
             ASSERT_EQ(::mkfifo((chats / "fifo.json").c_str(), 0600), 0);
         }},
    };
    for (const Planted& row : table) {
        SCOPED_TRACE(row.name);
        ChatHome home;
        const fs::path outside = home.home() / "outside.json";
        test::write_file(outside, record);
        ASSERT_TRUE(save_chat(home.data, "kept", "T", "2024-05-01T10:00:00.000Z", json::array()).ok());
        row.plant(home.chats(), outside);

        // settles_within gives no value if list_chats has not returned in time; the lambda copies
        // the DataFolder so it does not depend on home.
        auto listed = test::settles_within([data = home.data] { return list_chats(data); });
        ASSERT_TRUE(listed.has_value()) << "list_chats blocked";
        EXPECT_EQ(*listed, json::array({summary("kept")}));
        for (const auto& entry : fs::directory_iterator(home.chats()))
            EXPECT_FALSE(entry.path().string().ends_with(".json.tmp"))
                << "a leftover stayed: " << entry.path();
    }
}

// Both links point at the same outside file: reading through read.json would return it, and saving
// "written" through its temporary name would overwrite it.
TEST(SavedChats, ALinkPlantedInTheFolderIsNeitherReadNorWrittenThrough) {
    ChatHome home;
    const fs::path outside = home.home() / "outside.json";
    test::write_file(outside, R"({"secret": true})");
    fs::create_directories(home.chats());
    fs::create_symlink(outside, home.chats() / "read.json");
    fs::create_symlink(outside, home.chats() / "written.json.tmp");

    EXPECT_EQ(load_chat(home.data, "read").value(), nullptr);
    ASSERT_TRUE(save_chat(home.data, "written", "T", "s", json::array()).ok());
    EXPECT_EQ(test::read_file(outside), R"({"secret": true})");
    // The save wrote a regular written.json instead of writing through the link, so loading shows
    // the new title.
    EXPECT_EQ(load_chat(home.data, "written").value()["title"], "T");
}

// Every hostile id must be refused by save, load and delete alike, before any file or folder is
// touched.
TEST(SavedChats, IdsThatAreNotOnePlainNameAreRefusedAndTouchNothing) {
    ChatHome home;
    const fs::path& data = home.data.root();
    // Files an escaping id would reach: D/x.json, D/chats/a/b.json, and an absolute target.
    test::write_file(data / "x.json", R"({"keep": true})");
    test::write_file(home.chats() / "a" / "b.json", R"({"keep": true})");
    // A backslash is an ordinary character in file names here, yet an id containing one is still
    // refused.
    test::write_file(home.chats() / "a\\b.json",
                     R"({"keep": true})");  // a real name on this system; still refused
    test::write_file(home.home() / "victim.json", R"({"keep": true})");
    // The file an id of "." would name, planted so that reaching it would show up as a change.
    test::write_file(home.chats() / "..json", R"({"keep": true})");
    const auto before = tree(home.home());

    const std::string absolute = (home.home() / "victim").string();
    const std::vector<std::string> hostile = {"../x", "a/b", "a\\b",   "",
                                              ".",    "..",  absolute, std::string("a\0b", 3)};
    for (const std::string& id : hostile) {
        SCOPED_TRACE(id);
        auto saved = save_chat(home.data, id, "t", "s", json::array());
        auto loaded = load_chat(home.data, id);
        auto deleted = delete_chat(home.data, id);
        for (const auto* answer : {&saved, &loaded, &deleted}) {
            ASSERT_FALSE(answer->ok());
            EXPECT_EQ(answer->error(), invalid_chat_id_text);
        }
    }
    // The snapshot covers the whole home, so any file or folder created, changed or removed under
    // it fails the test.
    EXPECT_EQ(tree(home.home()), before);
}

}  // namespace
}  // namespace tavrine::assistant
