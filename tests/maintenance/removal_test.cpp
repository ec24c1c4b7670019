// Removal from the computer, of the folders of a run under a temporary home.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "assistant/history.h"
#include "assistant/thread_store.h"
#include "maintenance/maintenance.h"
#include "platform/files.h"
#include "snapshots/snapshots.h"
#include "storage/app_log.h"
#include "storage/data_folder.h"
#include "storage/made_folders.h"
#include "studio/studio.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

using namespace tavrine;
using namespace tavrine::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* identifier = "app.tavrine-studio.studio";

// What the recording actions saw: the names of the steps in the order the removal called them, and
// whether the Remote Script's folder still existed when sign out ran.
struct Recorded {
    std::vector<std::string> steps;
    // Stays false if sign out is never called, or if the path handed to `recording` is empty or
    // absent.
    bool script_there_at_sign_out = false;
};

// The three lambdas fill the first three members of `RemovalActions` in declaration order: sign
// out, exit, close page. They only record, so the order the tests expect (sign_out, close_page,
// exit) comes from the removal itself. `r` is captured by reference and must outlive the actions;
// `script` is copied.
maintenance::RemovalActions recording(Recorded& r, const fs::path& script) {
    // The check runs inside sign out, so `script_there_at_sign_out` being true shows the Remote
    // Script was deleted only after sign out returned.
    return {[&r, script] {
                r.steps.push_back("sign_out");
                r.script_there_at_sign_out = fs::exists(script);
            },
            [&r] { r.steps.push_back("exit"); }, [&r] { r.steps.push_back("close_page"); }};
}

}  // namespace

// One home with the program's entries mixed among the producer's, another program's, and links
// leading out of the data folder; only the program's own entries may go.
TEST(Removal, DeletesExactlyTheProgramsFoldersAndKeepsSnapshots) {
    TempDir home;
    const fs::path h = home.path();
    const Folders folders = folders_under(h);
    // The data folder is asserted to sit inside the User Library, so the Remote Scripts folder
    // beside it is reached from the same root.
    const fs::path library = h / "Documents/Ableton/User Library";
    const fs::path data = folders.data;
    ASSERT_EQ(data, library / "Tavrine");

    write_file(library / "Remote Scripts/Tavrine/__init__.py", "script");
    write_file(library / "Remote Scripts/Other/__init__.py", "someone else's");
    write_file(library / "Presets/mine.adv", "kept");
    write_file(data / "profile.json", "{}");
    write_file(data / "chats/a.json", "{}");
    write_file(data / "install.json", "{}");
    write_file(data / "snapshots/Song/1700000000.als", "set");
    // Only the exact lowercase name `snapshots` is kept; this differently cased folder is expected
    // to go like any other entry.
    write_file(data / "Snapshots/other-case.txt", "goes");
    write_file(h / "outside/precious.txt", "never touched");
    fs::create_directory_symlink(h / "outside", data / "linked-folder");
    fs::create_symlink(h / "outside/precious.txt", data / "linked-file");
    write_file(h / ".local/share" / identifier / "engine/ENGINE_VERSION", "1");
    write_file(h / ".local/share/applications/other.desktop", "kept");
    write_file(h / ".cache" / identifier / "uv-cache/x", "cache");
    write_file(h / ".cache/other-program/x", "kept");
    write_file(h / ".local/state/Tavrine Studio/logs/tavrine.log", "log");
    write_file(h / ".local/state/Tavrine Studio/logs/tavrine.log.1", "old log");

    Recorded r;
    // The script path lets sign out check that the Remote Script is still in place when it runs.
    auto answer = maintenance::remove_from_computer(folders, storage::DataFolder(folders),
                                                    recording(r, library / "Remote Scripts/Tavrine"));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), json(nullptr));
    // Sign out comes first, then the page is closed, and exit is last, after the deletions.
    EXPECT_EQ(r.steps, (std::vector<std::string>{"sign_out", "close_page", "exit"}));
    EXPECT_TRUE(r.script_there_at_sign_out);

    // `symlink_status` does not follow links, so a link left behind, even one whose target exists,
    // counts as still there.
    for (const fs::path& gone :
         {library / "Remote Scripts/Tavrine", data / "profile.json", data / "chats", data / "install.json",
          data / "Snapshots", data / "linked-folder", data / "linked-file", h / ".local/share" / identifier,
          h / ".cache" / identifier, h / ".local/state/Tavrine Studio/logs"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
    // Each of these is a file or folder of someone else's, or the snapshots, and must survive the
    // removal untouched.
    for (const fs::path& kept : {library / "Remote Scripts/Other/__init__.py", library / "Presets/mine.adv",
                                 data / "snapshots/Song/1700000000.als", h / "outside/precious.txt",
                                 h / ".local/share/applications/other.desktop", h / ".cache/other-program/x",
                                 h / ".local/state/Tavrine Studio"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    // The data folder itself stays because it still holds `snapshots`.
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(read_file(h / "outside/precious.txt"), "never touched");
}

// A regular file named `snapshots` is kept like the folder, and a data folder that was never made
// does not stop the removal of the rest.
TEST(Removal, ASnapshotsFileIsKeptAndAMissingDataFolderStopsNothing) {
    {
        TempDir home;
        const Folders folders = folders_under(home.path());
        // Here the name belongs to a file, not a folder; the removal keeps it with its contents.
        write_file(folders.data / "snapshots", "a file named snapshots");
        Recorded r;
        ASSERT_TRUE(
            maintenance::remove_from_computer(folders, storage::DataFolder(folders), recording(r, {})).ok());
        EXPECT_EQ(read_file(folders.data / "snapshots"), "a file named snapshots");
    }
    {
        TempDir home;
        const Folders folders = folders_under(home.path());
        // No data folder is made in this case; only the Remote Script beside where it would be.
        const fs::path script = home.path() / "Documents/Ableton/User Library/Remote Scripts/Tavrine";
        write_file(script / "__init__.py", "script");
        Recorded r;
        ASSERT_TRUE(
            maintenance::remove_from_computer(folders, storage::DataFolder(folders), recording(r, script))
                .ok());
        EXPECT_FALSE(fs::exists(script));
        // The removal does not create the missing data folder while working through it.
        EXPECT_FALSE(fs::exists(folders.data));
        EXPECT_EQ(r.steps, (std::vector<std::string>{"sign_out", "close_page", "exit"}));
    }
}

// One entry that cannot be deleted neither fails the removal nor stops the other entries from
// going.
TEST(Removal, AnUndeletableEntryStaysWhileTheRestGoes) {
    TempDir home;
    const Folders folders = folders_under(home.path());
    const fs::path data = folders.data;
    // Entries on either side of `locked` by name show that the failure does not stop entries that
    // come after it.
    write_file(data / "a-first.json", "{}");
    write_file(data / "locked/stuck.txt", "stuck");
    write_file(data / "locked/loose.txt", "loose");
    write_file(data / "z-last/chat.json", "{}");

    Recorded r;
    auto actions = recording(r, {});
    // The one file the system refuses to delete, as it would an immutable one.
    actions.remove_entry = [&](const fs::path& path) -> Status {
        if (path == data / "locked/stuck.txt") return error("Operation not permitted (os error 1)");
        return platform::remove_entry(path);
    };
    // The removal still answers ok even though one deletion was refused.
    ASSERT_TRUE(maintenance::remove_from_computer(folders, storage::DataFolder(folders), actions).ok());
    EXPECT_EQ(read_file(data / "locked/stuck.txt"), "stuck");
    // The sibling in the same folder still goes; `locked` itself stays because it is not empty.
    EXPECT_FALSE(fs::exists(data / "locked/loose.txt"));
    EXPECT_FALSE(fs::exists(data / "a-first.json"));
    EXPECT_FALSE(fs::exists(data / "z-last"));
    EXPECT_EQ(r.steps, (std::vector<std::string>{"sign_out", "close_page", "exit"}));
}

// The folders the log's first write made above the log (the state folder on a new account) go
// once empty; a folder that was there before, or that holds something, stays.
TEST(Removal, FoldersTheLogMadeGoWhenLeftEmptyAndNoOther) {
    // `state_goes` is whether `~/.local/state`, and `~/.local` with it, is expected gone after the
    // removal.
    struct Case {
        const char* name;
        bool state_there_before;
        const char* someone_elses_file;  // put in the state folder after the log's write, or null
        bool state_goes;
        // When set, the home's own path is appended to the record of folders the log made.
        bool record_names_the_home = false;
    };
    // For example, in "there before" `~/.local/state` exists before the log writes, so the log
    // does not make it, and it stays even though it ends up empty.
    const std::vector<Case> cases = {
        {"made by the log", false, nullptr, true},
        {"there before", true, nullptr, false},
        {"made by the log, holding another program's file", false, "other/state.json", false},
        // Left empty, the home still stays, whatever the record says.
        {"a record that names the home", false, nullptr, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const fs::path h = home.path();
        const Folders folders = folders_under(h);
        const fs::path state = h / ".local/state";
        // The state folder sits two levels above the log file, and the log folder is two levels
        // below it.
        ASSERT_EQ(folders.log_file->parent_path(), state / "Tavrine Studio/logs");
        if (c.state_there_before) fs::create_directories(state);
        // The log's first write creates the missing folders above the log file, and these are what
        // the removal may take away later.
        storage::AppLog(folders).write("engine", "the first line");
        ASSERT_TRUE(fs::exists(*folders.log_file));
        if (c.someone_elses_file) write_file(state / c.someone_elses_file, "{}");
        if (c.record_names_the_home)
            std::ofstream(folders.log_file->parent_path() / storage::made_folders_name, std::ios::app)
                << h.string() << "\n";

        Recorded r;
        ASSERT_TRUE(
            maintenance::remove_from_computer(folders, storage::DataFolder(folders), recording(r, {})).ok());
        // The program's own folder under the state folder goes in every case.
        EXPECT_FALSE(fs::exists(state / "Tavrine Studio"));
        EXPECT_EQ(fs::exists(state), !c.state_goes);
        EXPECT_EQ(fs::exists(h / ".local"), !c.state_goes);
        EXPECT_TRUE(fs::exists(h));
        if (c.someone_elses_file) {
            EXPECT_EQ(read_file(state / c.someone_elses_file), "{}");
        }
    }
}

namespace {

// What a run on a computer without Live makes, through the program's own creations: the data
// folder (a change's passage), the Remote Script's folder beside it, the web view's data and the
// engine in the application data, uv's cache folder, the log.
void run_the_program(const Folders& folders) {
    // Writing the profile through `DataFolder` makes the data folder and the folders above it, the
    // User Library included.
    const storage::DataFolder data(folders);
    ASSERT_TRUE(data.write(folders.data / "profile.json", json::object()).ok());
    // The Remote Script's folder sits beside the data folder, under the same User Library.
    const fs::path script = folders.data.parent_path() / "Remote Scripts/Tavrine";
    // Made through `create_recorded_folders`, so the folders it creates are noted as the program's
    // and can go once empty.
    ASSERT_TRUE(data.create_recorded_folders(script).ok());
    write_file(script / "__init__.py", "script");
    // The free function takes `folders` as well as the path.
    ASSERT_TRUE(storage::create_recorded_folders(folders.app_data / "webview", folders).ok());
    write_file(folders.app_data / "engine/ENGINE_VERSION", "1");
    ASSERT_TRUE(storage::create_recorded_folders(*folders.cache_root / identifier, folders).ok());
    write_file(*folders.cache_root / identifier / "uv-cache/x", "cache");
    // The log is written last, making the state folders above it as in the log test.
    storage::AppLog(folders).write("engine", "the first line");
}

// Every entry below `home`, relative to it.
std::set<std::string> entries_below(const fs::path& home) {
    // The paths are relative to `home`, so the expected sets in the cases can be written as plain
    // names. Links to folders are not followed by default.
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        found.insert(entry.path().lexically_relative(home).string());
    return found;
}

}  // namespace

// A fresh home without Live, the program run and then removed: not one folder it made stays
// (`Documents/Ableton/User Library` and its `Remote Scripts`, `~/.local/share`, `~/.cache`,
// `~/.local/state`). A folder the producer had before, or one holding a file of theirs, stays.
TEST(Removal, EveryFolderTheProgramMadeGoesWhenLeftEmpty) {
    // `left` lists every entry expected below the home after removal, folders included, so
    // anything extra or missing fails.
    struct Case {
        const char* name;
        std::vector<std::string> there_before;  // the producer's folders, below the home
        std::vector<std::string> theirs_after;  // the producer's files, put there after the run
        std::set<std::string> left;             // every entry below the home afterwards
    };
    // For example, when `~/.local/share` is there before, it stays and so does `~/.local` above
    // it, while `~/.local/state`, made by the log, goes.
    const std::vector<Case> cases = {
        {"a fresh home", {}, {}, {}},
        {"Documents there before", {"Documents"}, {}, {"Documents"}},
        {"~/.local/share there before", {".local/share"}, {}, {".local", ".local/share"}},
        {"a preset of theirs in the User Library",
         {},
         {"Documents/Ableton/User Library/Presets/mine.adv"},
         {"Documents", "Documents/Ableton", "Documents/Ableton/User Library",
          "Documents/Ableton/User Library/Presets", "Documents/Ableton/User Library/Presets/mine.adv"}},
        {"another program's cache", {}, {".cache/other/x"}, {".cache", ".cache/other", ".cache/other/x"}},
        {"another program's state",
         {},
         {".local/state/other"},
         {".local", ".local/state", ".local/state/other"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const fs::path h = home.path();
        const Folders folders = folders_under(h);
        // The run's folders are pinned to these places so the expected sets below match the paths
        // the program actually used.
        ASSERT_EQ(folders.data, h / "Documents/Ableton/User Library/Tavrine");
        ASSERT_EQ(folders.app_data, h / ".local/share" / identifier);
        ASSERT_EQ(folders.cache_root, h / ".cache");
        ASSERT_EQ(folders.log_file->parent_path(), h / ".local/state/Tavrine Studio/logs");
        // These are made before the run, so the program finds them already there and does not
        // count them as its own.
        for (const auto& folder : c.there_before) fs::create_directories(h / folder);
        run_the_program(folders);
        // These files are added after the run, inside folders the program made, so those folders
        // are not empty when the removal reaches them.
        for (const auto& file : c.theirs_after) write_file(h / file, "theirs");

        Recorded r;
        ASSERT_TRUE(
            maintenance::remove_from_computer(folders, storage::DataFolder(folders), recording(r, {})).ok());
        EXPECT_EQ(entries_below(h), c.left);
        for (const auto& file : c.theirs_after) EXPECT_EQ(read_file(h / file), "theirs");
    }
}

// A folder the program made that became a link (to a folder of the producer's) is not removed
// through, nor is anything below it.
TEST(Removal, NoRecordedFolderIsRemovedThroughALink) {
    // A folder the program made is replaced by a link; the removal must not delete through that
    // link.
    TempDir home;
    const fs::path h = home.path();
    const Folders folders = folders_under(h);
    run_the_program(folders);
    // The producer moves the state folder the log made elsewhere and leaves a link in its place.
    fs::rename(h / ".local/state", h / "theirs");
    fs::create_directory_symlink(h / "theirs", h / ".local/state");

    Recorded r;
    // The log file's folder is still named by `folders.log_file`, which resolves through the link.
    ASSERT_TRUE(
        maintenance::remove_from_computer(folders, storage::DataFolder(folders), recording(r, {})).ok());
    // The log's folder goes, as a folder the removal names itself; the one around it, once the
    // program's, is reached only through the link now, and stays.
    EXPECT_FALSE(fs::exists(h / "theirs/Tavrine Studio/logs"));
    // `Tavrine Studio`, now under the producer's folder, stays even though it is empty.
    EXPECT_TRUE(fs::is_directory(h / "theirs/Tavrine Studio"));
    // The link itself stays in place.
    EXPECT_TRUE(fs::is_symlink(h / ".local/state"));
    // The other folders the run made, reached without a link, still go.
    EXPECT_FALSE(fs::exists(h / "Documents"));
}

// Folders that come out relative, whether from a missing home or handed in that way, must not be
// resolved against the working folder and deleted there.
TEST(Removal, WithoutAHomeNothingRelativeToTheWorkingFolderIsRemoved) {
    TempDir work;
    // Each planted file sits where one of the relative paths below would land if it were taken
    // from the working folder.
    const std::vector<fs::path> planted = {
        "Documents/Ableton/User Library/Tavrine/profile.json",
        "Documents/Ableton/User Library/Remote Scripts/Tavrine/__init__.py",
        ".local/share/app.tavrine-studio.studio/engine/x",
        ".cache/app.tavrine-studio.studio/uv-cache/x",
        "Tavrine Studio/logs/tavrine.log",
        "relative/Tavrine Studio/logs/tavrine.log",
    };
    // The planted files live only under `work`, which becomes the working folder during the
    // removal.
    for (const auto& file : planted) write_file(work.path() / file, "x");
    // The folders of a run with no home and a relative LOCALAPPDATA, and folders handed in
    // relative one and all.
    const Folders no_home = resolve_folders(
        [](const char* name) -> std::optional<std::string> {
            // Only this variable is set, and to a relative value, so none of the resolved folders
            // has a home to anchor it.
            if (std::string_view(name) == "LOCALAPPDATA") return "relative";
            return std::nullopt;
        },
        identifier);
    // Every folder is relative and the home is empty.
    const Folders all_relative{.home = "",
                               .data = "Documents/Ableton/User Library/Tavrine",
                               .app_data = ".local/share/app.tavrine-studio.studio",
                               .log_file = "relative/Tavrine Studio/logs/tavrine.log",
                               .cache_root = ".cache"};
    for (const Folders& folders : {no_home, all_relative}) {
        const fs::path previous = fs::current_path();
        fs::current_path(work.path());
        Recorded r;
        auto answer =
            maintenance::remove_from_computer(folders, storage::DataFolder(folders), recording(r, {}));
        fs::current_path(previous);

        ASSERT_TRUE(answer.ok()) << answer.error();
        for (const auto& file : planted) EXPECT_TRUE(fs::exists(work.path() / file)) << file;
        // With nothing to delete, the three actions are still called in the usual order.
        EXPECT_EQ(r.steps, (std::vector<std::string>{"sign_out", "close_page", "exit"}));
    }
}

// When only `USERPROFILE` is set, the application data falls back to a folder in the home, and the
// removal must take that folder and its cache.
TEST(Removal, TheApplicationDataFolderTheRunUsedGoesEvenAtTheHomesFallback) {
    // A run with only USERPROFILE keeps its engine in home/.tavrine-studio, and has its caches there.
    TempDir home;
    // Every other variable is absent, which selects the fallback.
    const Folders folders = resolve_folders(
        [&home](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "USERPROFILE") return home.path().string();
            return std::nullopt;
        },
        identifier);
    // The fallback app data folder is `.tavrine-studio` directly in the home, not a folder named
    // by the identifier.
    ASSERT_EQ(folders.app_data, home.path() / ".tavrine-studio");
    write_file(folders.app_data / "engine/ENGINE_VERSION", "1");
    write_file(folders.app_data / "venvs/base/bin/python", "");
    // The cache takes the fallback's folder name, `.tavrine-studio`, under `.cache`; it must go
    // while another program's cache stays.
    write_file(home.path() / ".cache/.tavrine-studio/uv-cache/x", "cache");
    write_file(home.path() / ".cache/other-program/x", "kept");
    Recorded r;
    ASSERT_TRUE(
        maintenance::remove_from_computer(folders, storage::DataFolder(folders), recording(r, {})).ok());
    EXPECT_FALSE(fs::exists(folders.app_data));
    EXPECT_FALSE(fs::exists(home.path() / ".cache/.tavrine-studio"));
    EXPECT_TRUE(fs::exists(home.path() / ".cache/other-program/x"));
}

// The agent's stop ends its turn, and the page, told so, saves the conversation; the page's close
// saves what it holds last. Each write of the program's files that comes once the removal has
// begun is refused with the sentence, and none of them puts back what the removal deletes.
TEST(Removal, WritesOnceTheRemovalHasBegunAreRefusedAndPutNothingBack) {
    // Writes are made from inside the sign-out and page-close actions, standing in for the agent's
    // end and the page's last save during a removal.
    TempDir home;
    const Folders folders = folders_under(home.path());
    const fs::path data = folders.data;
    const fs::path log_folder = folders.log_file->parent_path();
    write_file(data / "chats/1700000000000.json", R"({"id":"1700000000000"})");
    write_file(data / "profile.json", "{}");
    write_file(data / "snapshots/Song/1700000000.als", "set");
    write_file(*folders.log_file, "log");

    const json conversation = json::array({{{"role", "user"}, {"text", "make the drums swing"}},
                                           {{"role", "assistant"}, {"text", "Swing set to 58 %."}}});
    // Each write stands in for a path that reaches the data folder through `DataFolder`.
    struct Write {
        const char* name;
        std::function<Result<json>()> write;
    };
    const std::vector<Write> writes = {
        {"the conversation the page saves",
         [&] {
             return assistant::save_chat(storage::DataFolder(folders), "1700000000000", "Drums",
                                         "2024-05-01T10:00:00.000Z", conversation);
         }},
        {"a message of the project's thread",
         [&] {
             return assistant::append_thread_message(storage::DataFolder(folders), "Song", "assistant",
                                                     "Swing set.", 1);
         }},
        {"the studio's profile",
         [&] {
             return studio::save_profile(json{{"name", "late"}}, storage::DataFolder(folders));
         }},
    };
    std::vector<std::pair<std::string, Result<json>>> answered;
    bool profile_there_at_page_close = false;
    Recorded r;
    auto actions = recording(r, {});
    auto write_all = [&](const char* when) {
        for (const Write& w : writes) answered.emplace_back(std::string(w.name) + " " + when, w.write());
        storage::AppLog(folders).write("assistant", std::string("agent stopped ") + when);
    };
    // Sign out here stands in for stopping the agent; the page saves as it hears the agent's turn
    // end.
    actions.sign_out = [&] {
        r.steps.push_back("sign_out");
        write_all("as the agent stops");
    };
    // The profile's presence is recorded before the writes, to show the page closes while the
    // files are still there.
    actions.close_page = [&] {
        r.steps.push_back("close_page");
        profile_there_at_page_close = fs::exists(data / "profile.json");
        write_all("as the page closes");
    };

    ASSERT_TRUE(maintenance::remove_from_computer(folders, storage::DataFolder(folders), actions).ok());
    EXPECT_EQ(r.steps, (std::vector<std::string>{"sign_out", "close_page", "exit"}));
    // The page is closed before its files go, not after.
    EXPECT_TRUE(profile_there_at_page_close);
    // Two rounds of three writes make six answers, and each one must be the removal's refusal.
    ASSERT_EQ(answered.size(), 2 * writes.size());
    for (const auto& [name, answer] : answered) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), removal_begun_text);
    }
    // Only `snapshots` remains; no refused write put a chat, thread, or profile back.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(data)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"snapshots"});
    // The log line written during the removal did not put its folder back.
    EXPECT_FALSE(fs::exists(log_folder));
    // The run writes nothing more, here as anywhere.
    EXPECT_EQ(assistant::save_chat(storage::DataFolder(folders), "2", "t", "s", json::array()).error(),
              removal_begun_text);
    // A refused save does not even create the chats folder again.
    EXPECT_FALSE(fs::exists(data / "chats"));
}

// Every command that changes the data folder, once the removal has closed the gate: each answers
// the removal's sentence and changes nothing.
TEST(Removal, EveryCommandThatChangesTheDataFolderIsRefusedOnceTheGateHasClosed) {
    // Every command that changes the data folder has something to act on, then the gate is closed
    // directly, without running a removal.
    TempDir home;
    const Folders folders = folders_under(home.path());
    const fs::path data = folders.data;
    const fs::path set = home.path() / "Music" / "Song.als";
    write_file(set, "set");
    // The hooks are replaced so snapshots work without Live: the set is always `set`, Live never
    // answers, and the time is fixed.
    snapshots::SnapshotServices services{.data = storage::DataFolder(folders)};
    services.current_live_set = [&] { return std::optional<fs::path>(set); };
    services.find_live_set = services.current_live_set;
    services.ask_live = [](std::string_view) { return std::optional<json>(); };
    services.now_seconds = [] { return int64_t{1700000000}; };
    const storage::DataFolder& folder = services.data;
    // The chat, thread message, profile, and snapshot made here give the delete commands something
    // real to refuse.
    ASSERT_TRUE(
        assistant::save_chat(folder, "1700000000000", "Drums", "2024-05-01T10:00:00.000Z", json::array())
            .ok());
    ASSERT_TRUE(assistant::append_thread_message(folder, "Song", "user", "hi", 10).ok());
    ASSERT_TRUE(studio::save_profile(json{{"name", "mine"}}, folder).ok());
    auto taken = snapshots::snapshot_now("manual", services);
    ASSERT_TRUE(taken.ok()) << taken.error();
    const json listed = snapshots::list_snapshots(services);
    ASSERT_EQ(listed["snapshots"].size(), 1u) << listed.dump();
    // The snapshot's file and its project's name, used by the two snapshot deletions.
    const std::string copy = listed["snapshots"][0]["file"];
    const std::string project = snapshots::snapshot_projects(services)["projects"][0]["name"];

    // From here on, every write through `folder` is refused with the removal's sentence.
    folder.writes().close();
    // Each entry maps to its contents, or to "/" when it is not a regular file, so a created,
    // deleted, or changed entry shows up as a difference.
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(data))
        before[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path()) : "/";

    struct Command {
        const char* name;
        std::function<Result<json>()> call;
    };
    const std::vector<Command> commands = {
        {"save_chat", [&] { return assistant::save_chat(folder, "2", "t", "s", json::array()); }},
        {"delete_chat", [&] { return assistant::delete_chat(folder, "1700000000000"); }},
        {"chat_append", [&] { return assistant::append_thread_message(folder, "Song", "user", "more", 10); }},
        {"save_profile",
         [&] {
             return studio::save_profile(json{{"name", "late"}}, folder);
         }},
        {"save_devices", [&] { return studio::save_devices(json::array(), folder); }},
        {"set_enhance", [&] { return studio::set_enhance(true, folder); }},
        {"snapshot_now", [&] { return snapshots::snapshot_now("manual", services); }},
        {"delete_snapshot", [&] { return snapshots::delete_snapshot(copy, services); }},
        {"delete_project_snapshots", [&] { return snapshots::delete_project_snapshots(project, services); }},
    };
    // The tree is compared with `before` after each command, so a change is caught at the command
    // that made it.
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        auto answer = command.call();
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), removal_begun_text);
        std::map<std::string, std::string> after;
        for (const auto& entry : fs::recursive_directory_iterator(data))
            after[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path()) : "/";
        EXPECT_EQ(after, before);
    }
}
