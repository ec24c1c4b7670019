/*
 * Checks how the snapshot store is summed, listed and pruned. snapshot_projects turns every
 * project folder into a row (count, newest time, size, whether it is current), plus a total of the
 * sizes. The index summary is checked against known texts, and a scan memory must always answer
 * what a fresh read would. The SnapshotTest fixture supplies the services, a settable clock `now`
 * that names each copy, sets made on disk, and the set Live reports as open. Deletion is checked
 * for a single copy and for a whole project: broken indexes, links and a store other than HOME's
 * must not be disturbed.
 */
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "snapshot_fixture.h"
#include "snapshots/index_summary.h"
#include "support/settles_within.h"

namespace tavrine::snapshots {
namespace {

using test_support::SnapshotTest;
namespace fs = std::filesystem;

// The fixture starts with no snapshots folder at all; the answer is an empty list rather than an
// error.
TEST_F(SnapshotTest, ProjectsAnswerEmptyWithoutASnapshotsFolder) {
    EXPECT_EQ(snapshot_projects(services), (json{{"projects", json::array()}, {"total", 0}}));
}

// Traced: Older is taken at 1700000000, and Newer twice at 1700000010, giving counts 1 and 2.
// Empty has no index, so it gets count 0 and last 0, and it sorts after both. Its size is 2
// because only note.txt, a regular file directly inside the folder, is counted; sub/big is not.
// loose.txt is ignored because it is not a folder. Older is current because it is the set open in
// Live.
TEST_F(SnapshotTest, ProjectsListCountsSizesNewestFirstAndTheCurrentOne) {
    auto older = make_set("Older.als", "12345");
    ASSERT_TRUE(take_snapshot(older, "manual", Force::Yes, services).ok());
    now += 10;
    auto newer = make_set("Newer.als", "123");
    ASSERT_TRUE(take_snapshot(newer, "manual", Force::Yes, services).ok());
    ASSERT_TRUE(take_snapshot(newer, "manual", Force::Yes, services).ok());
    fs::create_directories(snapshots_root() / "Empty" / "sub");
    test::write_file(snapshots_root() / "Empty" / "sub" / "big", std::string(1000, 'x'));
    test::write_file(snapshots_root() / "Empty" / "note.txt", "ab");
    test::write_file(snapshots_root() / "loose.txt", "ignored");
    open_in_live(older);

    json answer = snapshot_projects(services);
    // Sums the sizes the same way the listing is expected to: regular files directly in the
    // folder, with no descent into subfolders.
    auto size_of = [](const fs::path& folder) {
        uint64_t total = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) total += entry.file_size();
        return total;
    };
    const uint64_t newer_size = size_of(snapshots_root() / "Newer");
    const uint64_t older_size = size_of(snapshots_root() / "Older");
    EXPECT_EQ(
        answer["projects"],
        (json{
            {{"count", 2}, {"current", false}, {"last", 1700000010}, {"name", "Newer"}, {"size", newer_size}},
            {{"count", 1}, {"current", true}, {"last", 1700000000}, {"name", "Older"}, {"size", older_size}},
            {{"count", 0}, {"current", false}, {"last", 0}, {"name", "Empty"}, {"size", 2}}}));
    // The total is the sum of all rows, including Empty's 2 bytes.
    EXPECT_EQ(answer["total"], newer_size + older_size + 2);
}

TEST_F(SnapshotTest, AnIndexThatIsAPipeOrALinkOutIsPassedOverAtOnce) {
    auto set = make_set("Song.als", "123");
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
    const fs::path outside = home.home() / "outside.json";
    test::write_file(outside, R"({"snapshots": [{"file": "x.als", "taken_at": 5}]})");
    fs::create_directories(snapshots_root() / "Piped");
    // A reader that opened this pipe as a file would block until a writer appeared. settles_within
    // turns that hang into a failed check.
    ASSERT_EQ(::mkfifo((snapshots_root() / "Piped" / "index.json").c_str(), 0600), 0);
    fs::create_directories(snapshots_root() / "Linked");
    fs::create_symlink(outside, snapshots_root() / "Linked" / "index.json");

    auto answer = test::settles_within([this] { return snapshot_projects(services); });
    ASSERT_TRUE(answer.has_value()) << "snapshot_projects blocked";
    // Both the pipe and the link to a file outside the store count as no snapshots. Only Song
    // keeps its real entry.
    for (const json& project : (*answer)["projects"]) {
        if (project["name"] != "Song") {
            EXPECT_EQ(project["count"], 0) << project;
        }
    }
    open_in_live(make_set("Linked.als", "123"));
    // With Linked open, the x.als entry in the outside file is not reported.
    EXPECT_EQ(list_snapshots(services)["snapshots"], json::array());
}

TEST_F(SnapshotTest, WithoutAHomeFolderATakeWritesNothingUnderTheWorkingFolder) {
    auto set = make_set("Song.als", "123");
    test::TempDir working;
    const fs::path started_in = fs::current_path();
    // The working folder is switched so that any write to a relative path would land in this empty
    // temporary folder.
    fs::current_path(working.path());
    // The folders of a run started without HOME or USERPROFILE.
    services.data = storage::DataFolder(
        resolve_folders([](const char*) { return std::optional<std::string>(); }, test::program_identifier));
    auto taken = take_snapshot(set, "manual", Force::Yes, services);
    // Restored before the assertions, because a failing ASSERT returns at once and would leave the
    // process inside the temporary folder.
    fs::current_path(started_in);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error(), no_home_folder_text);
    EXPECT_TRUE(fs::is_empty(working.path()));
}

TEST_F(SnapshotTest, ManyProjectsAreAllSummedAndSorted) {
    // taken_at is p, so the newest project is P299. Row i must be P(299 - i), with last equal to
    // 299 - i.
    constexpr int projects = 300;  // enough to be read on several threads
    for (int p = 0; p < projects; ++p) {
        fs::path folder = snapshots_root() / ("P" + std::to_string(p));
        test::write_file(folder / "index.json", json{{"snapshots", {{{"taken_at", p}}}}}.dump());
    }
    json answer = snapshot_projects(services);
    ASSERT_EQ(answer["projects"].size(), static_cast<size_t>(projects));
    uint64_t total = 0;
    for (int i = 0; i < projects; ++i) {
        const json& row = answer["projects"][i];
        EXPECT_EQ(row["name"], "P" + std::to_string(projects - 1 - i));
        EXPECT_EQ(row["last"], projects - 1 - i);
        EXPECT_EQ(row["count"], 1);
        total += row["size"].get<uint64_t>();
    }
    EXPECT_EQ(answer["total"], total);
}

// The store is the one in the data folder the services are handed, whatever HOME says: a project
// kept in HOME's data folder is neither listed, nor current, nor removed; and the folder's write
// gate is the one every copy of it shares.
TEST_F(SnapshotTest, EveryCallUsesTheStoreInTheDataFolderHandedIn) {
    // Elsewhere is placed in HOME's store only. The services are then pointed at a second home, so
    // every call below must miss it.
    const fs::path home_store = snapshots::snapshots_root(home.folders().data);
    test::write_file(home_store / "Elsewhere" / "index.json", R"({"snapshots": []})");
    test::TempDir other_home;
    services.data = storage::DataFolder(test::folders_under(other_home.path()));
    const fs::path store = snapshots_root();
    ASSERT_NE(store, home_store);

    auto set = make_set("Song.als", "v1");
    open_in_live(set);
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
    // The copy is named after the fixture clock's time at the take.
    EXPECT_EQ(copies_in(store / "Song"), std::vector<std::string>{"1700000000.als"});
    json projects = snapshot_projects(services)["projects"];
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0]["name"], "Song");
    EXPECT_EQ(projects[0]["current"], true);

    // Without an open set the current project is the newest of the listed store.
    open_in_live(std::nullopt);
    // Song is the only project in the handed store, so it is the newest, and its folder is listed.
    EXPECT_EQ(list_snapshots(services)["folder"], (store / "Song").string());
    test::write_file(set, "v2");
    // The restore writes the v1 copy back over the set, which was overwritten with v2 just before.
    ASSERT_TRUE(restore_snapshot("1700000000.als", services).ok());
    EXPECT_EQ(test::read_file(set), "v1");

    // Elsewhere exists only in HOME's store, so the handed store has no such folder.
    EXPECT_EQ(delete_project_snapshots("Elsewhere", services).error(), "No such snapshot folder.");
    ASSERT_TRUE(delete_project_snapshots("Song", services).ok());
    EXPECT_FALSE(fs::exists(store / "Song"));
    EXPECT_TRUE(fs::exists(home_store / "Elsewhere" / "index.json"));
    EXPECT_FALSE(fs::exists(home_store / "Song"));

    // Its write gate is the one handed too: once a copy of the folder closes it (a removal from
    // the computer has begun), a take writes nothing.
    const storage::DataFolder handed = services.data;
    // handed is a copy of services.data. Closing its gate also refuses the take made through
    // services, because both copies share one gate.
    handed.writes().close();
    auto refused = take_snapshot(set, "manual", Force::Yes, services);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), removal_begun_text);
    // Song was deleted above, and the refused take did not create its folder again.
    EXPECT_FALSE(fs::exists(store / "Song"));
}

TEST_F(SnapshotTest, DeleteSnapshotRemovesEveryEntryOfThatNameAndItsCopy) {
    auto set = make_set("Song.als", "v");
    open_in_live(set);
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
    ++now;
    // One tick later, the second take gets its own name, 1700000001.als, beside the first.
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
    fs::path folder = snapshots_root() / "Song";

    ASSERT_TRUE(delete_snapshot("1700000000.als", services).ok());
    json entries = index_of(folder)["snapshots"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["file"], "1700000001.als");
    EXPECT_EQ(copies_in(folder), std::vector<std::string>{"1700000001.als"});
}

TEST_F(SnapshotTest, DeleteSnapshotNeverEmptiesAnIndexItCannotRead) {
    auto set = make_set("Song.als", "v");
    open_in_live(set);
    fs::path folder = snapshots_root() / "Song";
    // Two unreadable forms are used: text cut off mid-array, and valid JSON whose shape is not an
    // index. The copy is written again on each pass, so the second pass starts the same way as the
    // first.
    for (const std::string broken : {"{\"snapshots\": [", "[1, 2]"}) {
        test::write_file(folder / "1.als", "copy");
        test::write_file(folder / "index.json", broken);
        auto answer = delete_snapshot("1.als", services);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "broken snapshot index");
        // On failure the index bytes and the copy are left exactly as they were.
        EXPECT_EQ(test::read_file(folder / "index.json"), broken);
        EXPECT_TRUE(fs::exists(folder / "1.als"));
    }
}

TEST_F(SnapshotTest, DeleteSnapshotWithoutAProjectSaysSo) {
    // Nothing is open and nothing has been taken, so there is no project to delete from.
    auto answer = delete_snapshot("1.als", services);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "No snapshots for this project.");
}

TEST_F(SnapshotTest, DeleteProjectAnswersTheBytesItHeld) {
    auto set = make_set("Song.als", "12345");
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
    // The folder holds the copy of the five bytes written above and the index the take wrote.
    const uint64_t held = 5 + test::read_file(snapshots_root() / "Song" / "index.json").size();

    auto answer = delete_project_snapshots("Song", services);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, json(held));
    EXPECT_FALSE(fs::exists(snapshots_root() / "Song"));
}

TEST_F(SnapshotTest, DeletingAProjectThatIsALinkRemovesOnlyTheLink) {
    fs::path elsewhere = home.home() / "elsewhere";
    test::write_file(elsewhere / "keep.als", "keep");
    fs::create_directories(snapshots_root());
    fs::create_directory_symlink(elsewhere, snapshots_root() / "Linked");

    ASSERT_TRUE(delete_project_snapshots("Linked", services).ok());
    // symlink_status checks the link itself; fs::exists on the plain path would follow it to the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(snapshots_root() / "Linked")));
    EXPECT_EQ(test::read_file(elsewhere / "keep.als"), "keep");
}

}  // namespace
}  // namespace tavrine::snapshots

namespace tavrine::snapshots {
namespace {

// The totals read indexes with an event parser; it must agree with the parsed document.
TEST(IndexSummary, AgreesWithTheParsedIndex) {
    // expected is {entry count, newest time}. The count covers every array element, but any entry
    // without a non-negative integer taken_at makes the time 0. A taken_at nested deeper is
    // ignored, and with a repeated key the later value wins, for both taken_at and snapshots.
    // Anything that is not an object holding a snapshots array gives {0, 0}: a wrong shape,
    // cut-off text, a leading byte-order mark or empty text.
    struct Case {
        const char* text;
        IndexSummary expected;
    };
    const std::vector<Case> cases = {
        {R"({"snapshots": [{"taken_at": 5}, {"taken_at": 9}]})", {2, 9}},
        {R"({"snapshots": [{"taken_at": 5}, {"reason": "auto"}]})", {2, 0}},
        {R"({"snapshots": [{"taken_at": 5}, {"taken_at": -3}]})", {2, 0}},
        {R"({"snapshots": [{"taken_at": 5}, {"taken_at": 9.0}]})", {2, 0}},
        {R"({"snapshots": [{"taken_at": 5}, {"taken_at": "9"}]})", {2, 0}},
        {R"({"snapshots": [{"taken_at": 5}, 7]})", {2, 0}},
        {R"({"snapshots": [{"tempo": {"taken_at": 4}, "taken_at": 6}]})", {1, 6}},
        {R"({"snapshots": [{"taken_at": 1, "taken_at": 2}]})", {1, 2}},
        {R"({"snapshots": [{"taken_at": 1}], "snapshots": {}})", {0, 0}},
        {R"({"other": [{"taken_at": 1}], "snapshots": []})", {0, 0}},
        {R"({"snapshots": {"taken_at": 1}})", {0, 0}},
        {R"([{"snapshots": [{"taken_at": 1}]}])", {0, 0}},
        {R"({"snapshots": [{"taken_at": 1}])", {0, 0}},
        {"\xEF\xBB\xBF{\"snapshots\": [{\"taken_at\": 1}]}", {0, 0}},
        {"", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(summarize_index_text(c.text), c.expected);
    }
}

// With a memory, every answer after a change is the one a fresh read gives: each change a take,
// a deletion or a hand on the disk makes to a folder or its index is seen.
TEST_F(SnapshotTest, ProjectsWithAMemoryAnswerAsAFreshReadAfterEveryChange) {
    auto song = make_set("Song.als", "12345");
    auto other = make_set("Other.als", "12");
    ASSERT_TRUE(take_snapshot(song, "manual", Force::Yes, services).ok());
    ASSERT_TRUE(take_snapshot(other, "manual", Force::Yes, services).ok());
    // services has no memory and serves as the fresh read. remembering is the same store seen
    // through a scan memory.
    SnapshotServices remembering = services;
    remembering.scan_memory = std::make_shared<ProjectScanMemory>();
    const fs::path song_folder = snapshots_root() / "Song";

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"nothing", [] {}},
        // With no set open, the current project is the one whose index changed last; the memory
        // hands the listing that time from its own look at the index.
        {"only the other project's index time moves on",
         [&] { set_mtime(snapshots_root() / "Other" / "index.json", 1'900'000'000); }},
        {"the index becomes a link whose own time is not what it reaches",
         [&] {
             // The file the link reaches sits two levels above the store, outside every project
             // folder.
             const fs::path reached = snapshots_root().parent_path().parent_path() / "reached.json";
             fs::copy_file(song_folder / "index.json", reached, fs::copy_options::overwrite_existing);
             fs::remove(song_folder / "index.json");
             fs::create_symlink(reached, song_folder / "index.json");
             // Only the file the link reaches gets this time; the link's own time stays as it was.
             set_mtime(reached, 1'950'000'000);
         }},
        {"only what the link reaches changes time",
         [&] { set_mtime(snapshots_root().parent_path().parent_path() / "reached.json", 1'960'000'000); }},
        {"the link is replaced by the file it reached",
         [&] {
             const fs::path reached = fs::read_symlink(song_folder / "index.json");
             fs::remove(song_folder / "index.json");
             fs::copy_file(reached, song_folder / "index.json");
         }},
        {"a take adds a copy and rewrites the index",
         [&] {
             now += 5;
             // The clock moves five seconds, so the take adds a new copy name rather than reusing
             // one.
             ASSERT_TRUE(take_snapshot(song, "manual", Force::Yes, services).ok());
         }},
        {"a deletion removes a copy and an entry",
         [&] {
             // Song is opened so that delete_snapshot acts on Song's folder.
             open_in_live(song);
             std::string file = index_of(song_folder)["snapshots"][0]["file"];
             ASSERT_TRUE(delete_snapshot(file, services).ok());
         }},
        {"the index is written in place with another size",
         [&] {
             // The same file is truncated and rewritten, so its size changes while the directory
             // entry stays the same.
             std::ofstream(song_folder / "index.json", std::ios::trunc)
                 << R"({"snapshots": [{"file": "a.als", "taken_at": 7}, {"file": "b.als", "taken_at": 9}]})";
         }},
        {"a copy appears beside the index", [&] { test::write_file(song_folder / "extra.als", "123456"); }},
        {"a project goes", [&] { fs::remove_all(snapshots_root() / "Other"); }},
        {"a project comes",
         [&] { test::write_file(snapshots_root() / "New" / "index.json", R"({"snapshots": []})"); }},
        // The listing takes an entry it calls a folder without a further query: a link put in a
        // project's place must still be judged, and refused, as one.
        {"a project is replaced by a link to a folder elsewhere",
         [&] {
             const fs::path elsewhere = snapshots_root().parent_path().parent_path() / "Elsewhere";
             test::write_file(elsewhere / "index.json",
                              R"({"snapshots": [{"file": "x.als", "taken_at": 3}]})");
             fs::remove_all(snapshots_root() / "New");
             // New, which has a valid index, is replaced by a link to a folder outside the store
             // whose index lists x.als.
             fs::create_directory_symlink(elsewhere, snapshots_root() / "New");
         }},
    };
    // Times of an hour ago, which the memory trusts; every change below writes the present time.
    auto age_store = [&] {
        // Each folder and its index are set to an hour ago. The check before the change then
        // compares answers that the memory has already taken on trust.
        for (const auto& entry : fs::directory_iterator(snapshots_root())) {
            const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
            if (fs::exists(entry.path() / "index.json"))
                fs::last_write_time(entry.path() / "index.json", hour_ago);
            fs::last_write_time(entry.path(), hour_ago);
        }
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        age_store();
        // Each change is judged on its own: the two answers must agree before it, just after it,
        // and again on a second ask. The second ask catches a stale answer that the memory stored
        // on the first.
        ASSERT_EQ(snapshot_projects(remembering), snapshot_projects(services)) << "before the change";
        change.make();
        EXPECT_EQ(snapshot_projects(remembering), snapshot_projects(services));
        EXPECT_EQ(snapshot_projects(remembering), snapshot_projects(services)) << "asked again";
    }
    // After the last change, New is a link, and it must be absent from the remembered listing too.
    const json last_answer = snapshot_projects(remembering);
    for (const auto& project : last_answer["projects"])
        EXPECT_NE(project["name"].get<std::string>(), "New")
            << "a project folder that is a link is not listed";
}

// An unchanged folder is not read again: an index rewritten with the same size and its old time
// put back (which no take does) still answers what was read before, until the index changes.
// A folder changed in the last seconds is always read again.
TEST_F(SnapshotTest, ProjectsWithAMemoryDoNotReadAnUnchangedIndexAgain) {
    auto song = make_set("Song.als", "12345");
    ASSERT_TRUE(take_snapshot(song, "manual", Force::Yes, services).ok());
    services.scan_memory = std::make_shared<ProjectScanMemory>();
    const fs::path folder = snapshots_root() / "Song";
    const fs::path index = folder / "index.json";
    const std::string text = test::read_file(index);
    // The emptied index is padded with spaces to the original length, so writing it in place
    // leaves the file size unchanged.
    std::string emptied = R"({"snapshots": []})";
    emptied.resize(text.size(), ' ');
    auto write_in_place = [&](const std::string& bytes) {
        // Opening for both reading and writing does not truncate, so the bytes overwrite the start
        // of the file, which keeps the same length.
        std::ofstream(index, std::ios::in | std::ios::out) << bytes;
    };

    ASSERT_EQ(snapshot_projects(services)["projects"][0]["count"], 1);
    write_in_place(emptied);
    // The index was just written and its time is the present, which is within the recent window,
    // so it is read again and shows 0 entries.
    EXPECT_EQ(snapshot_projects(services)["projects"][0]["count"], 0) << "a fresh index is read again";
    write_in_place(text);

    // Index and folder are put an hour back. The next listing stores count 1 against that time and
    // size.
    const auto time = fs::last_write_time(index) - std::chrono::hours(1);
    fs::last_write_time(index, time);
    fs::last_write_time(folder, time);
    ASSERT_EQ(snapshot_projects(services)["projects"][0]["count"], 1);
    write_in_place(emptied);
    // Same size and the old time put back, so the memory keeps the remembered count of 1 even
    // though the file now holds no entries.
    fs::last_write_time(index, time);
    EXPECT_EQ(snapshot_projects(services)["projects"][0]["count"], 1) << "read again though unchanged";

    // A time one second later no longer matches the remembered one, so the index is read again and
    // shows the 0 entries.
    fs::last_write_time(index, time + std::chrono::seconds(1));
    EXPECT_EQ(snapshot_projects(services)["projects"][0]["count"], 0);
}

}  // namespace
}  // namespace tavrine::snapshots
