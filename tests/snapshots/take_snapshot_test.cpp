/*
 * Drives the snapshot store directly through the fixture's services. The clock is fixed at
 * 1'700'000'000 and its seconds name each copy, the scripted Live gives tempo 120 and 8 tracks,
 * and some tests swap the copy or Live hook so it fails or deletes the project mid-take. Each test
 * then reads the project folder and its index.json to check that every listed entry has its copy
 * and that copies no entry names are kept or removed by rule. Other tests cover how a set's file
 * name becomes a folder name, rebuilding from unreadable indexes, symbolic links in the store's
 * path, and takes that run at once.
 */
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "snapshot_fixture.h"
#include "storage/data_folder.h"

namespace tavrine::snapshots {
namespace {

using test_support::SnapshotTest;
namespace fs = std::filesystem;

// The entry's file and taken_at come from the clock, size 2 from the bytes "v1", source_mtime 1000
// from make_set, and tempo 120 and tracks 8 from the fixture's Live; the index also records the
// project name and the set's path.
TEST_F(SnapshotTest, FirstTakeWritesTheCopyAndTheIndex) {
    auto set = make_set("Song.als", "v1", 1'000);
    auto taken = take_snapshot(set, "auto", Force::No, services);
    ASSERT_TRUE(taken.ok()) << taken.error();

    fs::path folder = snapshots_root() / "Song";
    EXPECT_EQ(**taken, (json{{"file", "1700000000.als"},
                             {"reason", "auto"},
                             {"size", 2},
                             {"source_mtime", 1000},
                             {"taken_at", 1700000000},
                             {"tempo", 120.0},
                             {"tracks", 8}}));
    EXPECT_EQ(index_of(folder),
              (json{{"project", "Song"}, {"snapshots", {**taken}}, {"source", set.string()}}));
    EXPECT_EQ(test::read_file(folder / "1700000000.als"), "v1");
}

// The clock is moved on so the failing take would write 1700000001.als; its half-written copy must
// be gone and the index unchanged to the byte.
TEST_F(SnapshotTest, AFailedCopyLeavesNoFileAndNoEntry) {
    auto set = make_set("Song.als", "v1", 1'000);
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
    const fs::path folder = snapshots_root() / "Song";
    const std::string index_before = test::read_file(folder / "index.json");
    ++now;

    services.copy_file = copy_failing_halfway();
    auto taken = take_snapshot(set, "manual", Force::Yes, services);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error(), std::string("Could not copy the set: ") + disk_full_text);
    EXPECT_EQ(copies_in(folder), std::vector<std::string>{"1700000000.als"});
    EXPECT_EQ(test::read_file(folder / "index.json"), index_before);
}

// With Force::No a take of a set unchanged since the last take copies nothing; Force::Yes copies
// anyway, and a new modification time lets an automatic take copy again.
TEST_F(SnapshotTest, UnchangedSetIsNotCopiedAgainUnlessForced) {
    auto set = make_set("Song.als", "v1", 1'000);
    ASSERT_TRUE(take_snapshot(set, "auto", Force::No, services).ok());
    now += 120;

    auto skipped = take_snapshot(set, "auto", Force::No, services);
    ASSERT_TRUE(skipped.ok());
    // An ok result holding an empty optional is how a skipped take answers.
    EXPECT_FALSE(skipped->has_value());
    EXPECT_EQ(copies_in(snapshots_root() / "Song").size(), 1u);

    auto forced = take_snapshot(set, "manual", Force::Yes, services);
    ASSERT_TRUE(forced.ok());
    EXPECT_EQ(copies_in(snapshots_root() / "Song").size(), 2u);

    set_mtime(set, 2'000);
    now += 120;
    auto changed = take_snapshot(set, "auto", Force::No, services);
    ASSERT_TRUE(changed.ok());
    EXPECT_TRUE(changed->has_value());
}

// Taken one second apart, the copies run from 1700000000.als to 1700000050.als; the 51st take
// drops the oldest, so the index keeps 1700000001 to 1700000050, oldest first, and the folder
// holds exactly those files.
TEST_F(SnapshotTest, FiftyOneTakesKeepTheNewestFiftyCopiesAndTheirEntries) {
    auto set = make_set("Song.als", "v");
    for (int i = 0; i < 51; ++i, ++now) ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());

    fs::path folder = snapshots_root() / "Song";
    json entries = index_of(folder)["snapshots"];
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries.front()["file"], "1700000001.als");
    EXPECT_EQ(entries.back()["file"], "1700000050.als");
    std::vector<std::string> listed;
    for (const auto& entry : entries) listed.push_back(entry["file"]);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(copies_in(folder), listed);
}

// Both takes fall in second 1700000000, so the second copy gets the suffix -1 while its taken_at
// stays that same second.
TEST_F(SnapshotTest, TwoTakesInOneSecondEachKeepACopyOfTheirOwn) {
    auto set = make_set("Song.als", "first");
    auto one = take_snapshot(set, "manual", Force::Yes, services);
    test::write_file(set, "second");
    auto two = take_snapshot(set, "manual", Force::Yes, services);
    ASSERT_TRUE(one.ok() && two.ok());

    EXPECT_EQ((**one)["file"], "1700000000.als");
    EXPECT_EQ((**two)["file"], "1700000000-1.als");
    EXPECT_EQ((**two)["taken_at"], 1700000000);
    fs::path folder = snapshots_root() / "Song";
    EXPECT_EQ(test::read_file(folder / "1700000000.als"), "first");
    EXPECT_EQ(test::read_file(folder / "1700000000-1.als"), "second");
}

// A new "before restore" take drops the older entry with exactly that reason, and its copy;
// "Before restore" differs in case and stays. Three takes leave 1700000001 ("Before restore") and
// 1700000002.
TEST_F(SnapshotTest, OnlyTheNewestBeforeRestoreEntrySurvives) {
    auto set = make_set("Song.als", "v");
    ASSERT_TRUE(take_snapshot(set, "before restore", Force::Yes, services).ok());
    ++now;
    ASSERT_TRUE(take_snapshot(set, "Before restore", Force::Yes, services).ok());
    ++now;
    ASSERT_TRUE(take_snapshot(set, "before restore", Force::Yes, services).ok());

    fs::path folder = snapshots_root() / "Song";
    json entries = index_of(folder)["snapshots"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["reason"], "Before restore");
    EXPECT_EQ(entries[1]["file"], "1700000002.als");
    EXPECT_EQ(copies_in(folder), (std::vector<std::string>{"1700000001.als", "1700000002.als"}));
}

// Stems made only of dots, and one with a colon, must map to a folder one level under the root:
// "." gives "-", ".." gives "--", and "Take:2" gives "Take-2".
TEST_F(SnapshotTest, SetNamesOfDotsStayOneFolderInsideTheSnapshotsRoot) {
    struct Case {
        std::string set_name;
        std::string folder;
    };
    for (const Case& c : std::vector<Case>{{"..als", "-"}, {"...als", "--"}, {"Take:2.als", "Take-2"}}) {
        auto set = make_set(c.set_name, "v");
        EXPECT_EQ(project_snapshot_dir(data(), set), snapshots_root() / c.folder) << c.set_name;
        ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok()) << c.set_name;
        EXPECT_TRUE(fs::exists(snapshots_root() / c.folder / "index.json")) << c.set_name;
    }
    // No take wrote its index into the store's root or the data folder itself.
    EXPECT_FALSE(fs::exists(snapshots_root() / "index.json"));
    EXPECT_FALSE(fs::exists(data() / "index.json"));
}

// The invalid byte becomes U+FFFD in both the folder name and the index's project field, and no
// folder named with the raw byte is made.
TEST_F(SnapshotTest, ASetNameThatIsNotUtf8NamesItsFolderAsItsIndexAndThreadNameIt) {
    auto set = make_set("Beat\xff.als", "v1");
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());

    // The project's thread is "Beat\uFFFD" too (project_key_test).
    const fs::path folder = snapshots_root() / "Beat\uFFFD";
    EXPECT_EQ(project_snapshot_dir(data(), set), folder);
    EXPECT_EQ(copies_in(folder), std::vector<std::string>{"1700000000.als"});
    EXPECT_EQ(index_of(folder)["project"], "Beat\uFFFD");
    EXPECT_FALSE(fs::exists(snapshots_root() / "Beat\xff"));
}

// As an earlier build left a set named with an invalid byte: the folder named with the byte, its
// index (written as text) naming the project with U+FFFD.
class ByteNamedProjectFolder : public SnapshotTest {
protected:
    // The folder carries the raw byte in its name while its index already names the project with
    // U+FFFD, and it holds one copy from second 1600000000.
    ByteNamedProjectFolder() {
        test::write_file(
            byte_named / "index.json",
            R"({"project": "Beat\ufffd", "snapshots": [{"file": "1600000000.als", "reason": "auto",)"
            R"( "source_mtime": 500, "taken_at": 1600000000}]})");
        test::write_file(byte_named / "1600000000.als", "v0");
    }

    const fs::path byte_named = snapshots_root() / "Beat\xff";
    const fs::path text_named = snapshots_root() / "Beat\uFFFD";
    // make_set runs during member initialisation, after the base class has set up the home and the
    // services.
    const fs::path set = make_set("Beat\xff.als", "v1");
};

// Just resolving the open set's folder moves the byte-named folder to its text name; the next take
// then adds its copy beside the moved one, and both are listed.
TEST_F(ByteNamedProjectFolder, MovesToTheTextNameWithItsCopies) {
    open_in_live(set);
    // Found as the open set's folder before any take, so its snapshots can be listed and restored.
    EXPECT_EQ(current_snapshot_dir(services), text_named);
    EXPECT_FALSE(fs::exists(byte_named));

    ASSERT_TRUE(take_snapshot(set, "auto", Force::No, services).ok());
    EXPECT_EQ(copies_in(text_named), (std::vector<std::string>{"1600000000.als", "1700000000.als"}));
    EXPECT_EQ(index_of(text_named)["snapshots"].size(), 2u);
    EXPECT_EQ(test::read_file(text_named / "1600000000.als"), "v0");
}

// The moved folder is listed once, marked current, with its single copy counted.
TEST_F(ByteNamedProjectFolder, IsListedAsTheOpenSetsProjectUnderItsTextName) {
    open_in_live(set);
    json projects = snapshot_projects(services)["projects"];
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0]["name"], "Beat\uFFFD");
    EXPECT_EQ(projects[0]["current"], true);
    EXPECT_EQ(projects[0]["count"], 1);
}

// The move is a change of the data folder: once a removal from the computer has begun, the
// listings find the folder where it is and leave it there.
TEST_F(ByteNamedProjectFolder, StaysWhereItIsOnceARemovalHasBegun) {
    open_in_live(set);
    // Closing the data folder's writes stands for a removal in progress; after that the listings
    // must not move anything.
    services.data.writes().close();
    (void)list_snapshots(services);
    (void)snapshot_projects(services);
    EXPECT_TRUE(fs::exists(byte_named / "1600000000.als"));
    EXPECT_FALSE(fs::exists(text_named));
}

// When a folder with the text name already exists the two are not merged: the take writes to the
// text-named one, and the byte-named folder keeps its copy and its index.
TEST_F(ByteNamedProjectFolder, StaysAsItIsBesideAFolderOfTheTextName) {
    test::write_file(text_named / "index.json", R"({"snapshots": []})");
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());

    EXPECT_EQ(copies_in(text_named), std::vector<std::string>{"1700000000.als"});
    EXPECT_EQ(copies_in(byte_named), std::vector<std::string>{"1600000000.als"});
    EXPECT_EQ(index_of(byte_named)["snapshots"].size(), 1u);
}

// An index that does not parse is renamed to index.json.broken and a new one is built from the
// files named like copies, with notes.txt ignored. Each rebuilt entry takes taken_at from its
// name, size from its bytes ("first" 5, "second" 6, "third" 5), reason "recovered", source_mtime 0
// and null tempo and tracks, ordered by time and then by suffix.
TEST_F(SnapshotTest, AnIndexThatDoesNotParseIsKeptBesideTheNewOneWhichListsEveryCopy) {
    fs::path folder = snapshots_root() / "Song";
    const std::string broken = "{\"snapshots\": [ {\"file\": \"1600000000.als\"";
    test::write_file(folder / "index.json", broken);
    test::write_file(folder / "1600000100-1.als", "third");
    test::write_file(folder / "1600000100.als", "second");
    test::write_file(folder / "1600000000.als", "first");
    test::write_file(folder / "notes.txt", "not a copy");
    auto set = make_set("Song.als", "v");
    for (auto take : {Force::No, Force::Yes}) {  // the automatic take too
        auto taken = take_snapshot(set, "auto", take, services);
        ASSERT_TRUE(taken.ok() && *taken);
        ++now;
    }

    const auto recovered = [](const char* file, uint64_t taken_at, uint64_t size) {
        return json{{"file", file},         {"reason", "recovered"}, {"size", size},     {"source_mtime", 0},
                    {"taken_at", taken_at}, {"tempo", nullptr},      {"tracks", nullptr}};
    };
    json entries = index_of(folder)["snapshots"];
    ASSERT_EQ(entries.size(), 5u) << entries.dump();
    EXPECT_EQ(entries[0], recovered("1600000000.als", 1'600'000'000, 5));
    EXPECT_EQ(entries[1], recovered("1600000100.als", 1'600'000'100, 6));
    EXPECT_EQ(entries[2], recovered("1600000100-1.als", 1'600'000'100, 5));
    // The takes' own entries, each listed once.
    EXPECT_EQ(entries[3]["file"], "1700000000.als");
    EXPECT_EQ(entries[3]["reason"], "auto");
    EXPECT_EQ(entries[4]["file"], "1700000001.als");
    EXPECT_EQ(test::read_file(folder / "index.json.broken"), broken);
    EXPECT_EQ(copies_in(folder), (std::vector<std::string>{
                                     "1600000000.als", "1600000100-1.als", "1600000100.als", "1700000000.als",
                                     "1700000001.als", "index.json.broken", "notes.txt"}));
    EXPECT_EQ(index_of(folder)["source"], set.string());
}

// A second unreadable index is kept as index.json.broken-1 next to the first, not written over it.
TEST_F(SnapshotTest, ASecondUnreadableIndexIsKeptBesideTheFirstAndTheirCopiesStay) {
    fs::path folder = snapshots_root() / "Song";
    const std::string first = "{\"snapshots\": [ {\"file\": \"1.als\"";
    const std::string second = "{\"snapshots\": [ {\"file\": \"2.als\"";
    test::write_file(folder / "1.als", "one");
    test::write_file(folder / "2.als", "two");
    auto set = make_set("Song.als", "v");

    test::write_file(folder / "index.json", first);
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
    test::write_file(folder / "index.json", second);
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());

    EXPECT_EQ(test::read_file(folder / "index.json.broken"), first);
    EXPECT_EQ(test::read_file(folder / "index.json.broken-1"), second);
    // The kept lists name copies no readable index lists: they are not a killed take's.
    EXPECT_EQ(test::read_file(folder / "1.als"), "one");
    EXPECT_EQ(test::read_file(folder / "2.als"), "two");
}

// Files named like copies that no entry lists are removed by the next take unless they are still
// held open; files with other names are left.
TEST_F(SnapshotTest, CopiesOfKilledTakesGoWithTheNextTakeButNotThoseOfRunningOnes) {
    fs::path folder = snapshots_root() / "Song";
    auto set = make_set("Song.als", "v");
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
    const std::string listed = "1700000000.als";

    // Left by takes killed long ago and a moment ago, and one still copying.
    test::write_file(folder / "1600000000.als", "old");
    // An mtime of 1000 makes this copy old; 1700000000-1.als, just written, is removed all the
    // same, so only being held open keeps a copy.
    set_mtime(folder / "1600000000.als", 1'000);
    test::write_file(folder / "1700000000-1.als", "new");
    auto running = platform::create_held_file(folder / "1700000000-2.als");
    ASSERT_TRUE(running.ok() && running->has_value());
    // Not a take's copy: whatever else lies there stays.
    for (const char* other : {"notes.txt", "1700000000.als.bak", "x1.als"})
        test::write_file(folder / other, "x");

    now = 1'700'000'100;
    auto next = take_snapshot(set, "manual", Force::Yes, services);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(copies_in(folder), (std::vector<std::string>{"1700000000-2.als", listed, "1700000000.als.bak",
                                                           "1700000100.als", "notes.txt", "x1.als"}));

    // Once the running take is gone without recording its copy, the next take removes it too.
    running.value().reset();
    now = 1'700'000'200;
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
    EXPECT_FALSE(fs::exists(folder / "1700000000-2.als"));
    // The three entries are 1700000000, 1700000100 and 1700000200.
    EXPECT_EQ(index_of(folder)["snapshots"].size(), 3u);
}

// A symbolic link at the project folder or at the whole store makes every call refuse, and the
// files past the link and the set stay as they were.
TEST_F(SnapshotTest, NoCallGoesThroughALinkedSnapshotFolder) {
    auto set = make_set("Song.als", "mine");
    open_in_live(set);
    const fs::path outside = home.home() / "outside";
    const std::string index =
        json{{"snapshots", {{{"file", "1.als"}, {"reason", "manual"}}}}, {"source", set.string()}}.dump();
    struct Case {
        fs::path link;
        fs::path target;
    };
    const std::vector<Case> cases = {
        {snapshots_root() / "Song", outside},
        {snapshots_root(), outside.parent_path() / "outside_root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        fs::remove_all(snapshots_root());
        fs::remove_all(c.target);
        // When the link is the project folder, the target is that folder; when it is the store,
        // the project lies under the target.
        const fs::path project = c.link.filename() == "Song" ? c.target : c.target / "Song";
        test::write_file(project / "index.json", index);
        test::write_file(project / "1.als", "outside copy");
        fs::create_directories(c.link.parent_path());
        fs::create_directory_symlink(c.target, c.link);

        auto taken = take_snapshot(set, "manual", Force::Yes, services);
        ASSERT_FALSE(taken.ok());
        // The error names the linked path with the data folder's own wording.
        EXPECT_EQ(taken.error(), storage::data_folder_link_text(c.link));
        auto restored = restore_snapshot("1.als", services);
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.error(), "No snapshots for this project yet.");
        EXPECT_FALSE(delete_snapshot("1.als", services).ok());
        EXPECT_FALSE(list_snapshots(services).contains("folder"));

        EXPECT_EQ(test::read_file(set), "mine");
        EXPECT_EQ(test::read_file(project / "index.json"), index);
        EXPECT_EQ(copies_in(project), std::vector<std::string>{"1.als"});
    }
}

// A parseable index whose snapshots is an object, not an array, is not set aside like unreadable
// text: the take fails and the file keeps its bytes.
TEST_F(SnapshotTest, AnIndexOfTheWrongShapeFailsTheTakeAndStaysAsItWas) {
    fs::path folder = snapshots_root() / "Song";
    test::write_file(folder / "index.json", R"({"snapshots": {}})");
    auto set = make_set("Song.als", "v");
    auto taken = take_snapshot(set, "manual", Force::Yes, services);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error(), "broken snapshot index");
    EXPECT_EQ(test::read_file(folder / "index.json"), R"({"snapshots": {}})");
}

// The index names a file far outside the folder under the reason "before restore", which a new
// take with that reason drops along with its copy; the outside file must survive.
TEST_F(SnapshotTest, CopiesNamedOutsideTheFolderByAnIndexAreNeverDeleted) {
    fs::path folder = snapshots_root() / "Song";
    fs::path outside = home.home() / "precious.txt";
    test::write_file(outside, "keep");
    test::write_file(
        folder / "index.json",
        json{{"snapshots", {{{"file", "../../../../../precious.txt"}, {"reason", "before restore"}}}}}
            .dump());
    auto set = make_set("Song.als", "v");
    ASSERT_TRUE(take_snapshot(set, "before restore", Force::Yes, services).ok());
    EXPECT_TRUE(fs::exists(outside));
}

// With live_answers false the fixture's Live gives no answer, so the entry records tempo and
// tracks as null.
TEST_F(SnapshotTest, LiveClosedLeavesTempoAndTracksNull) {
    live_answers = false;
    auto set = make_set("Song.als", "v");
    auto taken = take_snapshot(set, "manual", Force::Yes, services);
    ASSERT_TRUE(taken.ok());
    EXPECT_TRUE((**taken)["tempo"].is_null());
    EXPECT_TRUE((**taken)["tracks"].is_null());
}

// Four threads each take ten snapshots of the open set at once; all 40 entries and 40 copies must
// be there, none lost to another thread's write of the index.
TEST_F(SnapshotTest, AutomaticAttemptsOverlappingCommandsLoseNoEntry) {
    auto set = make_set("Song.als", "v");
    open_in_live(set);
    constexpr int per_thread = 10;
    std::vector<std::thread> takers;
    for (int t = 0; t < 4; ++t)
        takers.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i) ASSERT_TRUE(snapshot_now("manual", services).ok());
        });
    for (auto& taker : takers) taker.join();

    fs::path folder = snapshots_root() / "Song";
    EXPECT_EQ(index_of(folder)["snapshots"].size(), 4u * per_thread);
    EXPECT_EQ(copies_in(folder).size(), 4u * per_thread);
}

// The project's folder is deleted at two points during a take; each time the take fails with
// deleted_during_take_text and does not write the index back.
TEST_F(SnapshotTest, ATakeWhoseCopyTheProjectsDeletionTookListsNothingAndSaysSo) {
    auto set = make_set("Song.als", "v");
    const fs::path folder = snapshots_root() / "Song";
    const auto delete_project = [&] { ASSERT_TRUE(delete_project_snapshots("Song", services).ok()); };
    // The unchanged copy and Live hooks are kept so each case starts from them, and so the
    // replacements can call through to them.
    const auto copy = services.copy_file;
    const auto ask_live = services.ask_live;
    struct Case {
        const char* when;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"while the set is copied",
         [&] {
             services.copy_file = [&](const fs::path& source, const fs::path& target) {
                 Status copied = copy(source, target);
                 delete_project();
                 return copied;
             };
         }},
        // Live is asked between the copy and its entry.
        {"after the copy, before the entry",
         [&] {
             services.ask_live = [&](std::string_view type) {
                 if (type == "get_session_info") delete_project();
                 return ask_live(type);
             };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        services.copy_file = copy;
        services.ask_live = ask_live;
        // A first, plain take makes the folder that the case then deletes.
        ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
        c.arrange();

        auto taken = take_snapshot(set, "manual", Force::Yes, services);
        ASSERT_FALSE(taken.ok()) << (*taken)->dump();
        EXPECT_EQ(taken.error(), deleted_during_take_text);
        // The folder stays deleted: no index made again, listing a copy that is gone.
        EXPECT_FALSE(fs::exists(folder));
    }
}

// The index's restored_mtime of 5000 matches the set's, so the automatic attempt takes nothing; at
// 6000 the set counts as changed and one copy is made.
TEST_F(SnapshotTest, AutomaticAttemptSkipsASetLeftUnchangedAfterAJump) {
    auto set = make_set("Song.als", "v", 5'000);
    open_in_live(set);
    fs::create_directories(snapshots_root() / "Song");
    test::write_file(snapshots_root() / "Song" / "index.json",
                     json{{"restored_mtime", 5000}, {"snapshots", json::array()}}.dump());

    auto_snapshot_attempt(services);
    EXPECT_TRUE(copies_in(snapshots_root() / "Song").empty());

    set_mtime(set, 6'000);
    auto_snapshot_attempt(services);
    EXPECT_EQ(copies_in(snapshots_root() / "Song").size(), 1u);
}

}  // namespace
}  // namespace tavrine::snapshots
