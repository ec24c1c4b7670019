// The snapshot commands through the command table and the headless host, against a fake Live.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/host/dispatch_client.h"
#include "support/live/fake_live.h"
#include "support/stand_in_desktop.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using test::DispatchClient;
using test::FakeLive;
using test::LiveReply;

// Each test gets its own home and a fake Live; the headless hosts started here resolve their data
// folder from that home, so the snapshots path below is where they keep the store.
class SnapshotCommands : public ::testing::Test {
protected:
    // Scripts the fake Live's answer to get_session_path with the set's path, which is how the
    // host learns which set is open; without it the host sees no saved set.
    void open_in_live(const fs::path& set) {
        live.answer("get_session_path", LiveReply::whole(json{{"result", {{"path", set.string()}}}}.dump()));
    }

    test::IsolatedHome home;
    FakeLive live;
    // The store in the data folder the host resolves from the home it is given.
    fs::path snapshots = home.folders().data / "snapshots";
};

// One take through the command table, after which the listing and the project list must show
// exactly it; the listing's snapshots array equals the take's own answer, so what snapshot_now
// returns is the entry the index stores.
TEST_F(SnapshotCommands, SnapshotNowThenListThenTotals) {
    fs::path set = home.home() / "Music" / "Song.als";
    test::write_file(set, "set");
    open_in_live(set);
    live.answer("get_session_info", LiveReply::whole(R"({"result":{"tempo":120,"track_count":4}})"));
    DispatchClient host;

    // An empty reason is passed and must come back empty rather than replaced.
    json taken = host.call("snapshot_now", {{"reason", ""}});
    ASSERT_TRUE(taken.contains("ok")) << taken;
    EXPECT_EQ(taken["ok"]["reason"], "");
    // The tempo comes from the scripted get_session_info answer of 120.
    EXPECT_EQ(taken["ok"]["tempo"], 120.0);

    json listing = host.call("list_snapshots")["ok"];
    EXPECT_EQ(listing["connected"], true);
    EXPECT_EQ(listing["live_open"], true);
    EXPECT_EQ(listing["unsaved"], false);
    // The project folder is named by the set's stem: Song.als gives snapshots/Song.
    EXPECT_EQ(listing["folder"], (snapshots / "Song").string());
    EXPECT_EQ(listing["source"], set.string());
    EXPECT_EQ(listing["snapshots"], json::array({taken["ok"]}));

    json projects = host.call("snapshot_projects")["ok"];
    ASSERT_EQ(projects["projects"].size(), 1u);
    EXPECT_EQ(projects["projects"][0]["current"], true);

    // Saving from the host is refused on this system, with a sentence that sends the user to save
    // in Live.
    EXPECT_EQ(host.call("save_and_snapshot", {{"reason", "manual"}})["error"],
              "Tavrine cannot save the set for you on this system. Save it in Live (Ctrl+S): the automatic "
              "snapshot copies it within two minutes.");
    EXPECT_EQ(host.finish(), 0);
}

TEST_F(SnapshotCommands, EveryListedProjectCanBeDeletedByTheNameItIsListedUnder) {
    // Folder names a set's stem may give on this system: a backslash is an ordinary character,
    // and a name need not be UTF-8.
    for (const std::string folder : {"Back\\slash", "Bad\xff\xfe name", "Plain"}) {
        SCOPED_TRACE(folder);
        // Each folder gets a one-entry index and its three-byte copy, written straight into the
        // store without any take.
        test::write_file(snapshots / folder / "index.json", R"({"snapshots": [{"file": "1.als"}]})");
        test::write_file(snapshots / folder / "1.als", "set");
        DispatchClient host;
        json projects = host.call("snapshot_projects")["ok"]["projects"];
        ASSERT_EQ(projects.size(), 1u);
        // The name is fed back exactly as snapshot_projects reported it, so a name that lost or
        // changed a byte on its way through JSON would miss the folder.
        json deleted = host.call("delete_project_snapshots", {{"name", projects[0]["name"]}});
        // The answer counts the bytes removed: the 3 of the copy plus the 34 of the index text, 37
        // in all.
        EXPECT_EQ(deleted["ok"], 3 + std::string(R"({"snapshots": [{"file": "1.als"}]})").size()) << deleted;
        EXPECT_FALSE(fs::exists(snapshots / folder));
        EXPECT_EQ(host.finish(), 0);
    }
}

// With nothing scripted, Live reports no open set, and every command answers with its sentence or
// an empty listing.
TEST_F(SnapshotCommands, LiveClosedAnswersTheSentencesAndTheNeutralListing) {
    DispatchClient host;
    EXPECT_EQ(host.call("snapshot_now", {{"reason", "manual"}})["error"],
              "No saved Live set is open. Save the set once, then snapshots can start.");
    EXPECT_EQ(host.call("save_and_snapshot", {{"reason", "manual"}})["error"], "No saved Live set is open.");
    // The neutral listing has only these four keys: no folder and no source.
    EXPECT_EQ(
        host.call("list_snapshots")["ok"],
        (json{{"connected", false}, {"live_open", false}, {"snapshots", json::array()}, {"unsaved", false}}));
    // ".." is refused as a folder that does not exist rather than resolved to the store's parent.
    EXPECT_EQ(host.call("delete_project_snapshots", {{"name", ".."}})["error"], "No such snapshot folder.");
    EXPECT_EQ(host.call("restore_snapshot", {{"file", "1.als"}})["error"],
              "No snapshots for this project yet.");
    EXPECT_EQ(host.finish(), 0);
    // None of these calls creates the snapshots store.
    EXPECT_FALSE(fs::exists(snapshots));
}

// The jump restores the copy over the set, starts the default application on it and answers
// without waiting for that application to exit.
TEST_F(SnapshotCommands, JumpAnswersOnceLiveHasStartedNotWhenItQuits) {
    // The set's name holds shell characters, so the test checks that it reaches the application as
    // one argument.
    fs::path set = home.home() / "Music" / "Song; rm -rf ~.als";
    test::write_file(set, "now");
    fs::path folder = snapshots / "Song; rm -rf ~";
    test::write_file(folder / "5.als", "then");
    test::write_file(folder / "index.json", json{{"project", "Song; rm -rf ~"},
                                                 {"snapshots", {{{"file", "5.als"}, {"taken_at", 5}}}},
                                                 {"source", set.string()}}
                                                .dump());
    // A Live that records what it was asked to open and runs until the test lets it go.
    test::StandInDesktop desktop(home.home());
    const fs::path started = home.home() / "started", release = home.home() / "release",
                   quit = home.home() / "quit";
    desktop.set_default(
        "live", {"text/plain"},
        "printf '%s\\0' \"$@\" > '" + started.string() + "'\ni=0\nwhile [ ! -e '" + release.string() +
            "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\ntouch '" + quit.string() + "'");
    DispatchClient host;

    json jumped = host.call("jump_to_snapshot", {{"file", "5.als"}});
    EXPECT_EQ(jumped["ok"], set.string()) << jumped;
    EXPECT_FALSE(fs::exists(quit)) << "the jump waited for Live to quit";
    // The set now holds the copy's bytes "then" in place of "now".
    EXPECT_EQ(test::read_file(set), "then");
    EXPECT_TRUE(
        test::eventually([&] { return !test::read_file(started).empty(); }, std::chrono::seconds(30)));
    // Exactly one argument arrived: the set's full path.
    EXPECT_EQ(test::read_file(started), set.string() + std::string(1, '\0'));
    test::write_file(release, "");
    // A file name that climbs out of the project folder to its index is refused rather than
    // deleted.
    EXPECT_EQ(host.call("delete_snapshot", {{"file", "../Song; rm -rf ~/index.json"}})["error"],
              "That is not a snapshot of this project.");
    EXPECT_EQ(host.finish(), 0);
}

// Two takes and the project's deletion at once, in one program and in two on the same data
// folder, round after round: whatever order they meet in, the index never lists a copy that is
// not there.
TEST_F(SnapshotCommands, TakesThatMeetTheProjectsDeletionLeaveNoEntryWithoutItsCopy) {
    fs::path set = home.home() / "Music" / "Song.als";
    // Large enough that a take is still copying when the deletion starts.
    test::write_file(set, std::string(4 << 20, 's'));
    open_in_live(set);
    live.answer("get_session_info", LiveReply::whole(R"({"result":{"tempo":120,"track_count":4}})"));
    const fs::path folder = snapshots / "Song";
    constexpr int rounds = 12;
    // With one program the first and second clients are the same object, so all three commands
    // share one host; with two, the takes come from separate hosts on one data folder.
    for (const int processes : {1, 2}) {
        SCOPED_TRACE(std::to_string(processes) + " programs");
        std::vector<std::unique_ptr<DispatchClient>> hosts;
        for (int i = 0; i < processes; ++i) hosts.push_back(std::make_unique<DispatchClient>());
        DispatchClient& first = *hosts.front();
        DispatchClient& second = *hosts.back();
        int broken_rounds = 0;
        int takes_refused = 0;
        std::vector<std::string> seen;
        for (int round = 0; round < rounds; ++round) {
            // The project is there to be deleted.
            ASSERT_TRUE(first.call("snapshot_now", {{"reason", "setup"}}).contains("ok"));
            // send returns the command's id without waiting, so the two takes and the deletion
            // overlap in whatever order the hosts run them.
            const int take_a = first.send("snapshot_now", {{"reason", "a"}});
            const int take_b = second.send("snapshot_now", {{"reason", "b"}});
            const int deletion = first.send("delete_project_snapshots", {{"name", "Song"}});
            const std::chrono::seconds limit(60);
            // The deletion's answer is only waited for; its effect is checked through the folder.
            first.answer(deletion, limit);
            // Each take is either listed with its copy (until the deletion takes both) or says
            // that it failed: that the deletion took it, or, when the folder went while it
            // copied, that the copy failed.
            for (const json& taken : {first.answer(take_a, limit), second.answer(take_b, limit)}) {
                if (taken.contains("ok")) continue;
                const std::string said = taken["error"];
                EXPECT_TRUE(
                    said ==
                        "This project's snapshots were deleted while the snapshot was being taken, so "
                        "it was not kept." ||
                    said == "Could not copy the set: No such file or directory (os error 2)")
                    << said;
                ++takes_refused;
            }

            // If the deletion ran last the folder is gone and there is nothing to check.
            if (!fs::exists(folder / "index.json")) continue;
            const json index = json::parse(test::read_file(folder / "index.json"));
            bool broken = false;
            // Any entry whose copy is missing marks the round as broken and is kept for the
            // message.
            for (const auto& entry : index["snapshots"])
                if (!fs::exists(folder / entry["file"].get<std::string>())) {
                    broken = true;
                    seen.push_back(entry.dump());
                }
            broken_rounds += broken;
        }
        // The streamed message, with seen.front() in it, is only evaluated when the counts differ,
        // so seen is not empty there.
        EXPECT_EQ(broken_rounds, 0) << broken_rounds << " of " << rounds
                                    << " rounds listed copies that are gone, e.g. " << seen.front();
        // Printed on every pass so a run shows how often the takes actually met the deletion.
        std::printf("%d programs: %d of %d rounds listed a copy that is gone; %d takes met the deletion\n",
                    processes, broken_rounds, rounds, takes_refused);
        for (auto& host : hosts) EXPECT_EQ(host->finish(), 0);
        // Clears the folder so the two-program pass starts from nothing.
        fs::remove_all(folder);
    }
}

// The jump restores the copy, but no application on the desktop opens it, so the answer names the
// set and says the open was refused.
TEST_F(SnapshotCommands, AJumpNoApplicationTakesIsAnsweredAsRefused) {
    fs::path set = home.home() / "Music" / "Song.als";
    test::write_file(set, "now");
    fs::path folder = snapshots / "Song";
    // A six-byte copy that is not plain text.
    test::write_file(folder / "5.als", std::string("\x1f\x8b\x08\0\0\0", 6));
    test::write_file(folder / "index.json", json{{"project", "Song"},
                                                 {"snapshots", {{{"file", "5.als"}, {"taken_at", 5}}}},
                                                 {"source", set.string()}}
                                                .dump());
    test::StandInDesktop desktop(home.home());
    // The only default registered is for text/plain and it exits at once, so nothing takes the
    // restored set.
    desktop.set_default("editor", {"text/plain"}, "exit 0");
    DispatchClient host;

    EXPECT_EQ(
        host.call("jump_to_snapshot", {{"file", "5.als"}})["error"],
        "Restored to " + set.string() + ", but the system refused to open it. Open the project by hand.");
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tavrine
