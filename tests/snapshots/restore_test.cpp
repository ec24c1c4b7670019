/*
 * Checks how a snapshot's copy is put back over its Live set, driven through restore_snapshot,
 * jump_to_snapshot and the delete, take and listing commands with a fake clock (`now`) and
 * swappable services. Each restore first keeps the set's current bytes as a "before restore"
 * entry, then stages the copy beside the set and renames it into place, so tests swap copy_file,
 * rename_over_set or the opener to break one step and check what is left on disk and in
 * index.json. Fixtures build on one another: JumpTest adds a recording opener to RestoreTest, and
 * UnreadableNameTest reuses that for sets whose file names are not valid UTF-8.
 */
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/plain_name.h"
#include "platform/files.h"
#include "platform/opener.h"
#include "snapshot_fixture.h"

namespace tavrine::snapshots {
namespace {

using test_support::SnapshotTest;
namespace fs = std::filesystem;

// Every test starts with one "old" copy listed and the set holding "new", with the clock moved one
// second past the take so the next copy gets a later name.
class RestoreTest : public SnapshotTest {
protected:
    // The set with two copies: "1700000000.als" holds "old", the set itself holds "new".
    void SetUp() override {
        // The set starts with modification time 1,000; after it is rewritten it gets 2,000, later
        // than at the take.
        set = make_set("My & Song.als", "old", 1'000);
        ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
        test::write_file(set, "new");
        set_mtime(set, 2'000);
        ++now;
        // The project folder is named after the set's file name without ".als".
        folder = snapshots_root() / "My & Song";
    }

    fs::path set;
    fs::path folder;
};

TEST_F(RestoreTest, RestorePutsTheCopyBackAfterASafetyCopy) {
    auto restored = restore_snapshot("1700000000.als", services);
    ASSERT_TRUE(restored.ok()) << restored.error();
    // A restore answers with the set's path as a JSON string.
    EXPECT_EQ(*restored, json(set.string()));
    EXPECT_EQ(test::read_file(set), "old");

    // Entry 0 is the SetUp take; entry 1 is the safety copy made at the advanced clock.
    json entries = index_of(folder)["snapshots"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]["reason"], "before restore");
    EXPECT_EQ(test::read_file(folder / entries[1]["file"].get<std::string>()), "new");
    // Only a jump records restored_mtime; a plain restore leaves it out.
    EXPECT_FALSE(index_of(folder).contains("restored_mtime"));
    // No temporary file is left beside the set.
    EXPECT_EQ(std::distance(fs::directory_iterator(set.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(RestoreTest, EveryWayOfTakingTheSafetyCopyKeepsBothFilesWhole) {
    // Runs the same restore once for each way the safety copy can be made.
    struct Case {
        SetCopyWay way;
        bool same_file;  // the safety copy is the replaced set's own file, no second copy
    };
    const std::vector<Case> cases = {
        {SetCopyWay::Link, true},
        {SetCopyWay::Move, true},
        {SetCopyWay::Copy, false},
    };
    // Large enough to span many blocks, and different in every block.
    std::string current;
    // Appends numbers until the text passes 300,000 bytes, so no two blocks hold the same bytes
    // and a partial or shifted copy would not compare equal.
    for (int i = 0; current.size() < 300'000; ++i) current += std::to_string(i * 7919) + ",";
    for (const auto& c : cases) {
        // Tags each failure with the way that was being tried.
        SCOPED_TRACE(static_cast<int>(c.way));
        // Allows only this way, so the restore cannot fall back to another.
        services.safety_copy_ways = {c.way};
        test::write_file(set, current);
        struct stat before {};
        ASSERT_EQ(::stat(set.c_str(), &before), 0);
        // The first entry stays the SetUp take on every pass, because restoring a copy that is not
        // a safety copy keeps it listed.
        const std::string chosen = index_of(folder)["snapshots"][0]["file"];
        const std::string chosen_bytes = test::read_file(folder / chosen);
        // A new clock second per pass keeps each safety copy's name distinct.
        ++now;

        auto restored = restore_snapshot(chosen, services);
        ASSERT_TRUE(restored.ok()) << restored.error();
        EXPECT_EQ(test::read_file(set), chosen_bytes);
        json entries = index_of(folder)["snapshots"];
        const json safety = entries.back();
        EXPECT_EQ(safety["reason"], "before restore");
        // The recorded size must match the bytes the set held before the restore.
        EXPECT_EQ(safety["size"], current.size());
        const fs::path safety_file = folder / safety["file"].get<std::string>();
        EXPECT_EQ(test::read_file(safety_file), current);

        struct stat kept {};
        ASSERT_EQ(::stat(safety_file.c_str(), &kept), 0);
        // Link and Move keep the set's inode as the safety copy; Copy writes a new one.
        EXPECT_EQ(kept.st_ino == before.st_ino, c.same_file);
        // One name only: the safety file is not also reachable under the set's path.
        EXPECT_EQ(kept.st_nlink, 1u);
        // The set and its safety copy no longer share anything: a change of one leaves the other.
        {
            // Opening with in|out writes over the start of the file without truncating it, the way
            // an in-place save would, so any inode still shared would show the change in the
            // safety copy.
            std::ofstream in_place(set, std::ios::binary | std::ios::in | std::ios::out);
            in_place << "changed";
        }
        EXPECT_EQ(test::read_file(safety_file), current);
        EXPECT_EQ(std::distance(fs::directory_iterator(set.parent_path()), fs::directory_iterator()), 1);
    }
}

// Trace: at 1700000001 the first restore saves "new" as 1700000001.als; at 1700000002 restoring
// that safety copy saves "old" as 1700000002.als and removes 1700000001.als, so two entries
// remain.
TEST_F(RestoreTest, RestoringTheSafetyCopyItselfBringsItsVersionBack) {
    ASSERT_TRUE(restore_snapshot("1700000000.als", services).ok());  // safety copy holds "new"
    ++now;
    ASSERT_TRUE(restore_snapshot("1700000001.als", services).ok());

    EXPECT_EQ(test::read_file(set), "new");
    json entries = index_of(folder)["snapshots"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]["file"], "1700000002.als");
    EXPECT_EQ(test::read_file(folder / "1700000002.als"), "old");
    EXPECT_FALSE(fs::exists(folder / "1700000001.als"));
}

// The restored set is a new file renamed into place, so this checks that its mode 0600 is carried
// over rather than left at the default.
TEST_F(RestoreTest, RestoreKeepsTheSetsPermissions) {
    fs::permissions(set, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(restore_snapshot("1700000000.als", services).ok());
    // Masking with perms::all drops any extra bits so only the permission bits are compared.
    EXPECT_EQ(fs::status(set).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RestoreTest, BothRefuseWhileLiveHasTheSetOpenAndChangeNothing) {
    // The "//./" spelling names the same file, so the check for Live holding the set must compare
    // normalized paths.
    open_in_live(fs::path(set.parent_path().string() + "//./" + set.filename().string()));
    // Kept to prove neither refused command wrote the index.
    const std::string index_before = test::read_file(folder / "index.json");

    // Both say why, with this system's key for closing the set in Live.
    for (const auto& put_back : {restore_snapshot, jump_to_snapshot}) {
        auto answered = put_back("1700000000.als", services);
        ASSERT_FALSE(answered.ok());
        EXPECT_EQ(
            answered.error(),
            "Live still has this set open, so it would keep the old version in memory and overwrite the "
            "restore on the next save. Close the set in Live first (Ctrl+W, without saving), then "
            "restore.");
    }

    EXPECT_EQ(test::read_file(set), "new");
    EXPECT_EQ(test::read_file(folder / "index.json"), index_before);
}

TEST_F(RestoreTest, ASetPathDifferingOnlyInLetterCaseIsAnotherSet) {
    const fs::path other_case = set.parent_path() / "my & song.als";
    // Live reports a path that differs only in letter case; the comparison is case-sensitive, so
    // the restore goes ahead.
    services.find_live_set = [&] { return std::optional<fs::path>(other_case); };
    auto restored = restore_snapshot("1700000000.als", services);
    EXPECT_TRUE(restored.ok()) << restored.error();
}

TEST_F(RestoreTest, AListedCopyMissingOnDiskIsGone) {
    // The index still lists the copy, but its file is gone from disk.
    fs::remove(folder / "1700000000.als");
    auto restored = restore_snapshot("1700000000.als", services);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error(), "That snapshot file is gone.");
}

TEST_F(RestoreTest, ASnapshotDeletedWhileTheRestoreStartsIsGone) {
    struct Case {
        const char* deletion;
        std::function<void()> remove;
    };
    const std::vector<Case> cases = {
        {"its row", [&] { ASSERT_TRUE(delete_snapshot("1700000000.als", services).ok()); }},
        {"the whole project", [&] { ASSERT_TRUE(delete_project_snapshots("My & Song", services).ok()); }},
    };
    // The real copier is kept so the wrapper can delegate to it and each pass can put it back.
    const auto copy = services.copy_file;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deletion);
        // After the first pass deleted the copy, the SetUp take is made again at the same clock
        // second so it gets the same name "1700000000.als".
        if (!fs::exists(folder / "1700000000.als")) {
            set_mtime(set, 1'000);
            now = 1'700'000'000;
            ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
            test::write_file(set, "new");
            ++now;
        }
        // The deletion lands after the restore has found the copy, before it copies it.
        services.copy_file = [&](const fs::path& source, const fs::path& target) {
            c.remove();
            return copy(source, target);
        };
        auto restored = restore_snapshot("1700000000.als", services);
        services.copy_file = copy;
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.error(), "That snapshot file is gone.");
        EXPECT_EQ(test::read_file(set), "new");
        // The set's folder holds only the set: no staged part is left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(set.parent_path()), fs::directory_iterator()), 1);
    }
}

// A restore takes its safety copy as a second name of the set's file, then renames the new set
// into place. Killed, crashed or failing between the two, it leaves the set and the copy one file,
// and a save of the set in place would rewrite the copy: each time the program next looks, the
// copy gets a file of its own.
TEST_F(RestoreTest, ASafetyCopyLeftSharingTheSetsFileGetsAFileOfItsOwn) {
    const std::string listed = index_of(folder)["snapshots"][0]["file"];
    // What a restore killed between its two steps leaves: the entry naming the set's own file.
    const auto killed_restore = [&] {
        // Removing first gives the set a new inode, so no name left from an earlier pass shares
        // it.
        fs::remove(set);
        test::write_file(set, "VERSION-2");
        const std::string safety = "1700000500.als";
        // create_hard_link fails if the name exists, so the name from an earlier pass is removed
        // first.
        fs::remove(folder / safety);
        fs::create_hard_link(set, folder / safety);
        json index = index_of(folder);
        // The hand-built entry has only a file and a reason, with no size.
        index["snapshots"] = {index["snapshots"][0], {{"file", safety}, {"reason", "before restore"}}};
        test::write_file(folder / "index.json", index.dump());
    };
    const auto fail_rename = [](const fs::path&, const fs::path&) -> Status {
        return error("Input/output error (os error 5)");
    };
    struct Case {
        const char* when;
        std::function<void()> arrange;
        std::function<void()> look;
    };
    // The shared file must be split at startup, at a listing, or by the restore whose own rename
    // failed.
    const std::vector<Case> cases = {
        {"the next start", killed_restore, [&] { separate_safety_copies(services); }},
        {"a listing", killed_restore, [&] { (void)list_snapshots(services); }},
        {"a restore whose rename fails",
         [&] {
             fs::remove(set);
             test::write_file(set, "VERSION-2");
             // The failing rename leaves the safety copy sharing the set's file, as a killed
             // restore would.
             services.rename_over_set = fail_rename;
         },
         [&] {
             auto restored = restore_snapshot(listed, services);
             ASSERT_FALSE(restored.ok());
             EXPECT_EQ(restored.error(), "Could not write the project file: Input/output error (os error 5)");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        c.arrange();
        c.look();
        // Every pass puts the real rename back before the in-place save.
        services.rename_over_set = platform::rename_path;

        const json safety = index_of(folder)["snapshots"].back();
        ASSERT_EQ(safety["reason"], "before restore");
        const fs::path safety_file = folder / safety["file"].get<std::string>();
        // Live saves the set in place.
        {
            std::ofstream in_place(set, std::ios::binary | std::ios::in | std::ios::out);
            in_place << "VERSION-3";
        }
        EXPECT_EQ(test::read_file(set), "VERSION-3");
        EXPECT_EQ(test::read_file(safety_file), "VERSION-2");
        EXPECT_EQ(fs::hard_link_count(safety_file), 1u);
        EXPECT_EQ(index_of(folder)["snapshots"].size(), 2u);
        // Nothing else is left in the folder: the fresh file took the shared one's name.
        EXPECT_EQ(copies_in(folder).size(), 2u);
    }
}

TEST_F(RestoreTest, AFailedCopyLeavesTheSetAndTheIndexAsTheyWere) {
    const std::string index_before = test::read_file(folder / "index.json");
    // The copier fails partway through, so only part of the copy reaches the staged file.
    services.copy_file = copy_failing_halfway();
    auto restored = restore_snapshot("1700000000.als", services);
    ASSERT_FALSE(restored.ok());
    // The message ends with the fixture's disk-full text.
    EXPECT_EQ(restored.error(), std::string("Could not write the project file: ") + disk_full_text);
    EXPECT_EQ(test::read_file(set), "new");
    // An unchanged index shows that no safety-copy entry was kept after the failure.
    EXPECT_EQ(test::read_file(folder / "index.json"), index_before);
    // The part copy staged beside the set is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(set.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(RestoreTest, CopiesOfKilledRestoresGoWithTheNextRestoreOrTakeButNotThoseOfRunningOnes) {
    enum class Kind { File, Held, Link, Folder };
    struct Row {
        std::string name;
        Kind kind;
        bool goes;
    };
    // A restore stages its copy under a leading dot, the set's file name, ".restore-" and six
    // letters or digits.
    const std::string staged = ".My & Song.als.restore-";
    const std::vector<Row> rows = {
        {staged + "Ab12Cd", Kind::File, true},   // a killed restore's copy
        {staged + "zz9900", Kind::File, true},   // and another's
        {staged + "Run123", Kind::Held, false},  // a restore still copying
        {staged + "Ab12C", Kind::File, false},   // not a name a restore gives
        {staged + "Ab12Cde", Kind::File, false},
        {staged + "Ab-2Cd", Kind::File, false},
        {"My & Song.als.restore-Ab12Cd", Kind::File, false},
        {".Other.als.restore-Ab12Cd", Kind::File, false},  // another set's, judged with that set
        {staged + "Lnk123", Kind::Link, false},            // the producer's, not ours to judge
        {staged + "Dir123", Kind::Folder, false},
    };
    const fs::path music = set.parent_path();
    // The symlink's target lies outside the music folder, so following it would touch the
    // producer's file.
    const fs::path outside = home.home() / "outside.als";
    using Trigger = std::function<void()>;
    // Both a restore and a take clear out staged copies left by killed restores.
    const std::vector<std::pair<const char*, Trigger>> triggers = {
        {"restore", [&] { ASSERT_TRUE(restore_snapshot("1700000000.als", services).ok()); }},
        {"take",
         [&] {
             // A new clock second gives the take a fresh copy name.
             ++now;
             ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
         }},
    };
    for (const auto& [trigger_name, trigger] : triggers) {
        SCOPED_TRACE(trigger_name);
        test::write_file(outside, "producer's");
        // Held files stay open, as a running restore's would, until this vector is cleared.
        std::vector<std::optional<platform::HeldFile>> running;
        for (const Row& row : rows) {
            const fs::path path = music / row.name;
            switch (row.kind) {
                case Kind::File: test::write_file(path, "part"); break;
                case Kind::Held: {
                    auto held = platform::create_held_file(path);
                    ASSERT_TRUE(held.ok() && held->has_value());
                    running.push_back(std::move(held.value()));
                    break;
                }
                case Kind::Link: fs::create_symlink(outside, path); break;
                case Kind::Folder: fs::create_directory(path); break;
            }
        }
        trigger();
        for (const Row& row : rows)
            EXPECT_EQ(fs::exists(fs::symlink_status(music / row.name)), !row.goes) << row.name;
        // The symlink's target is never written or removed.
        EXPECT_EQ(test::read_file(outside), "producer's");

        // Once the running restore is gone without its copy taking the set's place, it goes too.
        running.clear();
        // With its file no longer held, the former running copy counts as a killed restore's and
        // is cleared by the next trigger.
        trigger();
        EXPECT_FALSE(fs::exists(music / (staged + "Run123")));
        // Clears every row so the next trigger starts from an empty set of staged files.
        for (const Row& row : rows) fs::remove_all(music / row.name);
    }
}

TEST_F(RestoreTest, ATakeWhileARestoreCopiesLeavesTheRestoresCopyAlone) {
    // The unwrapped services, so the take inside the copier does not run the wrapper again.
    const SnapshotServices plain = services;
    // Stays empty unless the wrapper runs, so expecting true also shows that the take happened
    // during the copy.
    std::optional<bool> staged_kept;
    services.copy_file = [&](const fs::path& source, const fs::path& target) -> Status {
        TRY(plain.copy_file(source, target));
        ++now;
        EXPECT_TRUE(take_snapshot(set, "manual", Force::Yes, plain).ok());
        // The target is the restore's staged copy, still held while the copy runs.
        staged_kept = fs::exists(target);
        return {};
    };
    auto restored = restore_snapshot("1700000000.als", services);
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(staged_kept, true);
    EXPECT_EQ(test::read_file(set), "old");
}

// An opener that records the set it was handed and answers as the test says.
class JumpTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        // Records every file the restore asks the desktop to open and answers with `outcome`.
        services.open_with_default_app = [this](const fs::path& file) -> Result<platform::FileOpening> {
            opened.push_back(file);
            return outcome;
        };
    }

    // Defaults to a successful start; tests set it to a refusal or an error.
    Result<platform::FileOpening> outcome = platform::FileOpening::started;
    std::vector<fs::path> opened;
};

TEST_F(JumpTest, JumpRestoresRecordsTheTimeAndOpensTheSet) {
    auto jumped = jump_to_snapshot("1700000000.als", services);
    ASSERT_TRUE(jumped.ok()) << jumped.error();
    EXPECT_EQ(*jumped, json(set.string()));
    EXPECT_EQ(test::read_file(set), "old");
    EXPECT_EQ(opened, std::vector<fs::path>{set});
    // The recorded time equals the restored set's modification time.
    EXPECT_EQ(index_of(folder)["restored_mtime"], platform::modified_seconds(set));
}

TEST_F(JumpTest, WhatTheDesktopAnsweredIsTheAnswerAndTheRestoreStaysRecorded) {
    // A refusal and a launch error each make the jump fail with their own message, though the set
    // has already been restored.
    const struct {
        Result<platform::FileOpening> outcome;
        std::string answer;
    } cases[] = {
        {platform::FileOpening::refused,
         "Restored to " + set.string() + ", but the system refused to open it. Open the project by hand."},
        {error("Failed to execute child process (No such file or directory)"),
         "Restored, but could not open it in Live: Failed to execute child process (No such file or "
         "directory)"},
    };
    for (const auto& row : cases) {
        outcome = row.outcome;
        auto jumped = jump_to_snapshot("1700000000.als", services);
        ASSERT_FALSE(jumped.ok());
        EXPECT_EQ(jumped.error(), row.answer);
        EXPECT_EQ(test::read_file(set), "old");
        // The restore stays recorded even when the desktop fails to open the set.
        EXPECT_TRUE(index_of(folder).contains("restored_mtime"));
    }
}

// A set whose name holds a byte that is not UTF-8 (or U+FFFD itself, which such a byte reads as),
// beside the file an earlier restore wrote under the name's text.
class UnreadableNameTest : public JumpTest {
protected:
    // The only project of the store, so it is the current one while Live has no set open.
    void SetUp() override {
        JumpTest::SetUp();
        // With the fixture's project folder gone, only projects made by these tests remain.
        fs::remove_all(folder);
    }

    // Takes a copy of a set named `name` holding "old", then changes the set to "new".
    fs::path snapshot_of(const std::string& name) {
        // No modification time is given here, unlike the fixture's set.
        const fs::path named = make_set(name, "old");
        EXPECT_TRUE(take_snapshot(named, "manual", Force::Yes, services).ok());
        test::write_file(named, "new");
        set_mtime(named, 2'000);
        ++now;
        return named;
    }
    // The files of the set's folder with what they hold.
    std::map<std::string, std::string> music() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(set.parent_path()))
            files[entry.path().filename().string()] = test::read_file(entry.path());
        return files;
    }

    // Both unreadable names map to this one folder, since their text is the same.
    const fs::path project = snapshots_root() / "Beat\uFFFD";
    // A path under the name's text, which is not the set's real file.
    const fs::path text_named = home.home() / "Music" / "Beat\uFFFD.als";
};

TEST_F(UnreadableNameTest, RestoreAndJumpWriteOverTheSetItself) {
    const struct {
        std::string name;
        std::string raw;  // what the index keeps beside "source"
    } sets[] = {
        {"Beat\xff.als", "Beat%FF.als"},
        {"Beat\uFFFD.als", "Beat%EF%BF%BD.als"},
    };
    for (const auto& row : sets) {
        for (auto* command : {&restore_snapshot, &jump_to_snapshot}) {
            SCOPED_TRACE(row.name + (command == &jump_to_snapshot ? " jump" : " restore"));
            // Each pass takes a fresh snapshot, since the end of the pass removes the project and
            // the set.
            const fs::path named = snapshot_of(row.name);
            const std::string source = index_of(project)["source"];
            EXPECT_EQ(source, text_named.string());
            EXPECT_EQ(index_of(project)["source_raw"], (set.parent_path() / row.raw).string());
            opened.clear();

            auto answer = (*command)(index_of(project)["snapshots"][0]["file"], services);
            ASSERT_TRUE(answer.ok()) << answer.error();
            // The answer shows the recorded text path, while the write lands on the raw-named
            // file.
            EXPECT_EQ(*answer, json(source));
            EXPECT_EQ(test::read_file(named), "old");
            EXPECT_EQ(
                test::read_file(project / index_of(project)["snapshots"].back()["file"].get<std::string>()),
                "new");
            auto files = music();
            // The text-named path was never written.
            EXPECT_EQ(files.size(), 2u);  // the fixture's set and this one: nothing written beside them
            EXPECT_EQ(files[named.filename().string()], "old");
            if (command == &jump_to_snapshot) {
                // The opener gets the raw-named file, not the text path.
                EXPECT_EQ(opened, std::vector<fs::path>{named});
                EXPECT_EQ(index_of(project)["restored_mtime"], platform::modified_seconds(named));
            }
            // Clearing the project and the set lets the next pass start from an empty store.
            fs::remove_all(project);
            fs::remove(named);
        }
    }
}

TEST_F(UnreadableNameTest, LiveHoldingTheSetByItsExactNameRefusesBoth) {
    const fs::path named = snapshot_of("Beat\xff.als");
    open_in_live(named);
    const std::string file = index_of(project)["snapshots"][0]["file"];
    // Only the opening of each message is compared.
    EXPECT_EQ(restore_snapshot(file, services).error().substr(0, 30), "Live still has this set open, ");
    EXPECT_EQ(jump_to_snapshot(file, services).error().substr(0, 30), "Live still has this set open, ");
    EXPECT_EQ(test::read_file(named), "new");
}

TEST_F(UnreadableNameTest, AnIndexWithoutTheExactNameRefusesAndWritesNothing) {
    const fs::path named = snapshot_of("Beat\xff.als");
    // The file an earlier build's restore left under the name's text.
    test::write_file(text_named, "stray");
    const json taken = index_of(project);
    const std::string file = taken["snapshots"][0]["file"];
    const struct {
        const char* what;
        std::function<void(json&)> change;
    } rows[] = {
        {"written by an earlier build", [](json& index) { index.erase("source_raw"); }},
        {"left behind by an earlier build's take of another set",
         [&](json& index) { index["source_raw"] = (home.home() / "Music" / "Other.als").string(); }},
        {"not text", [](json& index) { index["source_raw"] = 7; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        json index = taken;
        row.change(index);
        // Written through the data store so the file matches what the program itself writes.
        ASSERT_TRUE(services.data.write(project / "index.json", index).ok());
        const std::string index_before = test::read_file(project / "index.json");
        for (auto* command : {&restore_snapshot, &jump_to_snapshot}) {
            auto answer = (*command)(file, services);
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(
                answer.error(),
                "This set's file name was not recorded exactly, so Tavrine cannot tell which file to "
                "write. Save the set in Live once so that a snapshot records it, close it, then restore.");
        }
        EXPECT_EQ(test::read_file(named), "new");
        EXPECT_EQ(test::read_file(text_named), "stray");
        // The fixture's set, the raw-named set and the stray file.
        EXPECT_EQ(music().size(), 3u);
        EXPECT_EQ(test::read_file(project / "index.json"), index_before);
        EXPECT_TRUE(opened.empty());
    }
    // A take by this build records the exact name again, and the restore goes through.
    ++now;
    // The new take records source_raw again, so the later restore can find the raw-named file.
    ASSERT_TRUE(take_snapshot(named, "auto", Force::Yes, services).ok());
    ASSERT_TRUE(restore_snapshot(file, services).ok());
    EXPECT_EQ(test::read_file(named), "old");
    EXPECT_EQ(test::read_file(text_named), "stray");
}

TEST_F(RestoreTest, AnOrdinarySetsIndexHoldsNoExactName) {
    json index = index_of(folder);
    // A source_raw left behind must be dropped by the next take of a readable set.
    index["source_raw"] = "left by a take of a set whose name was not UTF-8";
    ASSERT_TRUE(services.data.write(folder / "index.json", index).ok());
    ++now;
    ASSERT_TRUE(take_snapshot(set, "manual", Force::Yes, services).ok());
    const json taken = index_of(folder);
    std::vector<std::string> keys;
    for (const auto& [key, value] : taken.items()) keys.push_back(key);
    // The rewritten index has exactly these keys and no source_raw.
    EXPECT_EQ(keys, (std::vector<std::string>{"project", "snapshots", "source"}));
}

TEST_F(RestoreTest, HostileNamesNeverReachOutsideTheProjectFolder) {
    // Files a path join would reach: beside the project folder, in the data folder, anywhere.
    test::write_file(snapshots_root() / "Other" / "1.als", "other");
    test::write_file(home.home() / "secret.als", "secret");
    fs::create_directories(snapshots_root() / "Keep");
    // Sits in the folder without an index entry.
    test::write_file(folder / "stray.als", "not listed");
    const std::string index_before = test::read_file(folder / "index.json");

    const std::vector<std::string> files = {"",
                                            ".",
                                            "..",
                                            "../Other/1.als",
                                            "/etc/passwd",
                                            (home.home() / "secret.als").string(),
                                            "..\\Other\\1.als",
                                            "index.json",
                                            "stray.als",
                                            std::string("1700000000.als\0x", 16)};
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        for (auto* command : {&restore_snapshot, &jump_to_snapshot, &delete_snapshot}) {
            auto answer = (*command)(file, services);
            // A plain name that no entry lists gives a delete that succeeds and changes nothing;
            // restore and jump always refuse it.
            if (command == &delete_snapshot && is_plain_name(file)) {
                // A plain name no entry lists changes nothing.
                EXPECT_TRUE(answer.ok());
            } else {
                ASSERT_FALSE(answer.ok());
                EXPECT_EQ(answer.error(), "That is not a snapshot of this project.");
            }
        }
    }
    for (const std::string name :
         {"", ".", "..", "../snapshots", "Song/..", "/tmp", "Keep/../Keep", "index.json"}) {
        SCOPED_TRACE(name);
        auto answer = delete_project_snapshots(name, services);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "No such snapshot folder.");
    }

    EXPECT_EQ(test::read_file(set), "new");
    // The index is unchanged, so no rejected name removed or added an entry.
    EXPECT_EQ(test::read_file(folder / "index.json"), index_before);
    EXPECT_EQ(test::read_file(snapshots_root() / "Other" / "1.als"), "other");
    EXPECT_EQ(test::read_file(folder / "stray.als"), "not listed");
    EXPECT_TRUE(fs::exists(home.home() / "secret.als"));
    EXPECT_TRUE(fs::exists(snapshots_root() / "Keep"));
}

}  // namespace
}  // namespace tavrine::snapshots
