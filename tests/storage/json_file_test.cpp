/*
 * Tests how the data folder reads and writes JSON files: which bytes a read accepts, the exact
 * text a write leaves, and system errors passed on as text. They also cover links refused inside
 * the data folder, concurrent updaters kept apart by the one lock file, and what a killed writer
 * leaves behind. Every test builds a fresh `DataFolder` over its own temporary directory through
 * `folder_at` and calls `read`, `read_members`, `write`, `update`, `refuse_links` or
 * `discard_temporaries` on it. A successful write also leaves the data folder's lock file beside
 * its targets, which is why the entry counts below include it.
 */
#include "storage/json_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "core/folders.h"
#include "platform/files.h"
#include "storage/data_folder.h"
#include "storage/file_lock.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

using namespace tavrine;
using tavrine::test::read_file;
using tavrine::test::TempDir;
using tavrine::test::write_file;

namespace fs = std::filesystem;

namespace {

// The data folder a run would be handed, at `data`.
storage::DataFolder folder_at(const std::filesystem::path& data) {
    return storage::DataFolder(tavrine::test::with_data(data));
}

// Gives `depth` opening brackets then as many closing ones, e.g. nested(3) is "[[[]]]", an array
// three deep with no strings, so only the depth changes between the limit cases.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

TEST(ReadJson, AcceptsOneValueAndRefusesEverythingElse) {
    struct Case {
        const char* name;
        std::string bytes;
        bool parses;
    };
    // The 127 and 128 cases put the reader's nesting limit between them; the last case has 500
    // brackets, but inside a string, so they add no depth.
    const std::vector<Case> cases = {
        {"object with line end", "{\"a\": 1}\n", true},
        {"trailing JSON white space", "[1] \t\r\n ", true},
        {"trailing garbage", "{\"a\": 1} x", false},
        {"two values", "{} {}", false},
        {"empty file", "", false},
        {"only white space", "  \n", false},
        {"leading byte-order mark", "\xEF\xBB\xBF{\"a\": 1}", false},
        {"invalid UTF-8 in a string", "\"\xC3\x28\"", false},
        {"nesting at the limit", nested(127), true},
        {"nesting past the limit", nested(128), false},
        {"brackets inside strings do not nest", "[\"" + std::string(500, '[') + "\"]", true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_file(dir / "case.json", c.bytes);
        // Each case overwrites the same file, and only whether a value comes back is checked, not
        // what it holds.
        EXPECT_EQ(folder_at(dir.path()).read(dir / "case.json").has_value(), c.parses) << c.name;
    }
    // A missing file and a folder in the file's place read as no value, just as unparsable bytes
    // do.
    EXPECT_FALSE(folder_at(dir.path()).read(dir / "missing.json").has_value());
    std::filesystem::create_directory(dir / "folder.json");
    EXPECT_FALSE(folder_at(dir.path()).read(dir / "folder.json").has_value());
}

TEST(WriteJsonAtomic, WritesThePrettySortedFormWithoutFinalLineEnd) {
    TempDir dir;
    json value = {{"b", 1},
                  {"a", {true, nullptr}},
                  {"c", {{"t", 120.0}, {"s", "\x01/\xC3\xA9"}}},
                  {"d", json::array()},
                  {"e", json::object()}};
    // Neither folder above the target exists yet, so the write must make them; on success it hands
    // back the target's path as a string.
    auto target = dir / "deep" / "er" / "value.json";
    auto written = folder_at(dir.path()).write(target, value);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(*written, target.string());
    EXPECT_EQ(read_file(target),
              "{\n"
              "  \"a\": [\n"
              "    true,\n"
              "    null\n"
              "  ],\n"
              "  \"b\": 1,\n"
              "  \"c\": {\n"
              "    \"s\": \"\\u0001/\xC3\xA9\",\n"
              "    \"t\": 120.0\n"
              "  },\n"
              "  \"d\": [],\n"
              "  \"e\": {}\n"
              "}");
    EXPECT_FALSE(std::filesystem::exists(dir / "deep" / "er" / "value.json.tmp"));
}

TEST(WriteJsonAtomic, TargetThatIsAFolderGivesTheSystemTextAndBreaksNothing) {
    TempDir dir;
    // A folder with something inside it holds the target's name, so the write fails with the
    // system's text and must leave that folder and its content in place.
    std::filesystem::create_directories(dir / "profile.json" / "inside");
    auto written = folder_at(dir.path()).write(dir / "profile.json", json::object());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "profile.json" / "inside"));
    // Each write's temporary is its own, so one that failed is left to no later write: the folder
    // holds the target and the data folder's lock file alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / storage::file_locks_name));
}

TEST(WriteJsonAtomic, ParentThatIsAFileGivesTheSystemText) {
    TempDir dir;
    // `blocker` is a file, so a path below it cannot be made; only the shape of the error text is
    // checked, not its number.
    write_file(dir / "blocker", "x");
    auto written = folder_at(dir.path()).write(dir / "blocker" / "a.json", json::object());
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().find(" (os error "), std::string::npos);
}

TEST(WriteJsonAtomic, WithoutAHomeFolderNothingIsMadeUnderTheWorkingFolder) {
    TempDir working;
    const fs::path started_in = fs::current_path();
    // The working folder is switched so that anything made under a relative data folder would show
    // up in `working`.
    fs::current_path(working.path());
    // The data folder of a run whose HOME is unset, empty or relative (and no USERPROFILE).
    for (const std::optional<std::string>& home :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/home")}) {
        SCOPED_TRACE(home.value_or("(unset)"));
        // The lookup answers only for HOME, with the case's value, and nothing for any other name;
        // `.data` is the data folder that results, and both `write` and `update` must refuse it
        // with `no_home_folder_text`.
        const fs::path data =
            resolve_folders(
                [&home](const char* name) { return std::string_view(name) == "HOME" ? home : std::nullopt; },
                test::program_identifier)
                .data;
        auto written = folder_at(data).write(data / "chats" / "1.json", json::object());
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), no_home_folder_text);
        auto changed =
            folder_at(data).update(data / "threads" / "Beat.json",
                                   [](std::optional<json>) -> Result<json> { return json::object(); });
        ASSERT_FALSE(changed.ok());
        EXPECT_EQ(changed.error(), no_home_folder_text);
    }
    fs::current_path(started_in);
    // Empty means no write or update made a folder or lock file relative to the working folder.
    EXPECT_TRUE(fs::is_empty(working.path()));
}

TEST(DataFolderLinks, TheFolderHandedInIsTheOneWhereNoLinkIsFollowed) {
    // chats/ is a link to a folder elsewhere: inside the data folder it is refused, and the same
    // path seen from another data folder lies outside that one, which no member reaches either.
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(data);
    write_file(elsewhere / "7.json", "{}");
    fs::create_directory_symlink(elsewhere, data / "chats");
    const fs::path chat = data / "chats" / "7.json";
    // `read_members` is asked for the `id` key alone.
    const std::string_view keys[] = {"id"};
    struct Case {
        const char* name;
        fs::path data;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"the data folder holds the link", data, true},
        {"the link lies outside the data folder", dir / "other", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In both cases the refusal names data/chats, the link itself, even when the data folder
        // handed in is dir/other and the chat lies outside it.
        const Status checked = folder_at(c.data).refuse_links(chat.parent_path());
        EXPECT_EQ(checked.ok(), !c.refused);
        if (c.refused) {
            EXPECT_EQ(checked.error(), storage::data_folder_link_text(data / "chats"));
        }
        EXPECT_EQ(folder_at(c.data).read(chat).has_value(), !c.refused);
        EXPECT_EQ(folder_at(c.data).read_members(chat, keys).has_value(), !c.refused);
        EXPECT_EQ(folder_at(c.data).write(chat, json{{"id", "7"}}).ok(), !c.refused);
        EXPECT_EQ(folder_at(c.data)
                      .update(chat, [](std::optional<json>) -> Result<json> { return json::object(); })
                      .ok(),
                  !c.refused);
        // A leftover temporary is planted in the linked folder; when the folder is refused, the
        // sweep does not go through the link, so the file survives, and it is removed before the
        // next case.
        write_file(elsewhere / "8.json.tmp-Ab12Cd", "{\"part");
        folder_at(c.data).discard_temporaries(chat.parent_path());
        EXPECT_EQ(fs::exists(elsewhere / "8.json.tmp-Ab12Cd"), c.refused);
        fs::remove(elsewhere / "8.json.tmp-Ab12Cd");
    }
}

TEST(WriteJsonAtomic, OverlappingWritersAndUpdatersLoseNothing) {
    TempDir dir;
    auto target = dir / "thread.json";
    // 8 threads of 40 updates each append distinct numbers t*1000+i, so a final count of 320 shows
    // that no update overwrote another's.
    constexpr int threads = 8, rounds = 40;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                auto result =
                    folder_at(dir.path()).update(target, [&](std::optional<json> current) -> Result<json> {
                        json next = current.value_or(json{{"items", json::array()}});
                        next["items"].push_back(t * 1000 + i);
                        return next;
                    });
                ASSERT_TRUE(result.ok()) << result.error();
                // A plain writer of a sibling file on the same lock path never mixes with them.
                ASSERT_TRUE(folder_at(dir.path()).write(dir / "other.json", json{{"t", t}, {"i", i}}).ok());
                ASSERT_TRUE(folder_at(dir.path()).read(target).has_value());
            }
        });
    }
    for (auto& worker : workers) worker.join();
    auto final_value = folder_at(dir.path()).read(target);
    ASSERT_TRUE(final_value.has_value());
    EXPECT_EQ((*final_value)["items"].size(), static_cast<size_t>(threads * rounds));
    EXPECT_TRUE(folder_at(dir.path()).read(dir / "other.json").has_value());
}

TEST(WriteJsonAtomic, WriterKilledMidLoopNeverLeavesAnUnreadableTarget) {
    TempDir dir;
    auto target = dir / "index.json";
    json big = json::array();
    // 2000 objects make each write take long enough for the kill to land in the middle of one.
    for (int i = 0; i < 2000; ++i) big.push_back({{"file", std::to_string(i) + ".als"}, {"size", i}});
    ASSERT_TRUE(folder_at(dir.path()).write(target, big).ok());
    for (int attempt = 0; attempt < 5; ++attempt) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes the same value forever and only ends when it is killed.
            for (;;) (void)folder_at(dir.path()).write(target, big);
        }
        // The wait grows from 20 ms by 7 ms per attempt (20, 27, 34, 41, 48 ms) so the kill lands
        // at different points of a write.
        usleep(20000 + attempt * 7000);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        auto value = folder_at(dir.path()).read(target);
        // After each kill the target still parses with all 2000 entries.
        ASSERT_TRUE(value.has_value()) << "attempt " << attempt;
        EXPECT_EQ(value->size(), big.size());
        // At most a temporary of a write's own name is left beside the file and the data folder's
        // lock file, and the sweep takes it.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "index.json" && name != storage::file_locks_name) {
                EXPECT_TRUE(storage::is_json_temporary(name)) << name;
            }
        }
        folder_at(dir.path()).discard_temporaries(dir.path());
        // After the sweep only index.json and the lock file remain.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    }
}

TEST(JsonTemporaries, WhatWritesKilledOnTheWayLeftGoesAndNothingElse) {
    // File is a plain leftover, Held is a temporary kept open by `create_held_file` as a running
    // write would keep it, Link is a symbolic link to outside.json, Folder is a directory.
    enum class Kind { File, Held, Link, Folder };
    struct Row {
        const char* name;
        Kind kind;
        bool goes;
    };
    const std::vector<Row> rows = {
        {"profile.json.tmp-Ab12Cd", Kind::File, true},  // a killed write's own temporary
        {"devices.json.tmp", Kind::File, true},         // the one name older versions used
        {"Beat.json.tmp-zZ0099", Kind::File, true},
        {"enhance_state.json.tmp", Kind::Link, true},    // a link goes as a link
        {"profile.json.tmp-Run123", Kind::Held, false},  // a write in progress
        {"profile.json", Kind::File, false},
        {"notes.tmp", Kind::File, false},
        {".json.tmp", Kind::File, false},
        {"profile.json.tmp-Ab12C", Kind::File, false},
        {"profile.json.tmp-Ab12Cde", Kind::File, false},
        {"profile.json.tmp-Ab_2Cd", Kind::File, false},
        {"profile.tmp-Ab12Cd", Kind::File, false},
        {"folder.json.tmp", Kind::Folder, false},
    };
    TempDir dir;
    const fs::path folder = dir / "data";
    const fs::path outside = dir / "outside.json";
    write_file(outside, "{}");
    std::vector<std::optional<platform::HeldFile>> running;
    for (const Row& row : rows) {
        const fs::path path = folder / row.name;
        switch (row.kind) {
            case Kind::File: write_file(path, "{\"part"); break;
            case Kind::Held: {
                auto held = platform::create_held_file(path);
                ASSERT_TRUE(held.ok() && held->has_value());
                running.push_back(std::move(held.value()));
                break;
            }
            case Kind::Link: fs::create_symlink(outside, path); break;
            case Kind::Folder: fs::create_directories(path); break;
        }
    }
    folder_at(dir.path()).discard_temporaries(folder);
    for (const Row& row : rows) {
        // `is_json_temporary` judges the name alone: it matches every row that goes, and also the
        // held and folder rows, which match the pattern but are kept. By name, a suffix of five or
        // seven characters or one with an underscore does not match, and neither does ".json.tmp"
        // or a name without ".json".
        EXPECT_EQ(storage::is_json_temporary(row.name),
                  row.goes || row.kind == Kind::Held || row.kind == Kind::Folder)
            << row.name;
        // `symlink_status` makes a link count as an entry of its own, whether or not its target
        // exists.
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / row.name)), !row.goes) << row.name;
    }
    // Removing the link leaves the file it pointed to as it was.
    EXPECT_EQ(read_file(outside), "{}");

    // Once the write that held it is gone without renaming it, it is a leftover too.
    running.clear();
    folder_at(dir.path()).discard_temporaries(folder);
    EXPECT_FALSE(fs::exists(folder / "profile.json.tmp-Run123"));
}
