/*
 * Tests how project_key picks the name a chat thread is filed under, trying sources in order until
 * one gives a key. First is the open saved set from Live, whose file must exist, named without its
 * last extension. A reported set with an empty or missing path gets an "Unsaved set N" name,
 * numbered past the existing thread files and held by UnsavedSetName. After that comes the newest
 * ".json" thread file by modification time, and "Untitled" when nothing gives a key. FreshSources
 * wires the real Live lookups either to a FakeLive's port or to a port where no Live answers.
 * plain_thread_key, tested last, reduces any name to one plain file name.
 */
#include "assistant/project_key.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <memory>

#include "assistant/thread_file.h"
#include "live/live.h"
#include "storage/data_folder.h"
#include "support/live/fake_live.h"
#include "support/temp_env.h"

namespace tavrine::assistant {
namespace {

namespace fs = std::filesystem;
using test::FakeLive;
using test::LiveReply;

void set_mtime(const fs::path& path, time_t seconds) {
    // Sets access and modification time to the same whole second, failing the test if the call
    // fails.
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// The content does not matter: only the file's name and modification time decide the key.
void make_thread(const fs::path& data, const std::string& name, time_t mtime) {
    test::write_file(threads_dir(data) / name, "{}");
    set_mtime(threads_dir(data) / name, mtime);
}

// The real Live lookups at the given port without the 3-second cache, and an unsaved-set name of
// the test's own, with the thread files of the run's data folder.
struct FreshSources {
    // Only the port is set; the other request options keep their defaults.
    FreshSources(const Folders& folders, uint16_t port) : data(folders), live{.port = port} {}
    storage::DataFolder data;
    live::LiveRequestOptions live;
    UnsavedSetName unsaved;
    // The lambdas capture this, so a copied or moved FreshSources would still call the original
    // object's members.
    ProjectKeySources sources{[this] { return live::find_live_set(live); },
                              [this] { return live::live_request("get_session_path", json::object(), live); },
                              &unsaved};
    std::string key() { return project_key(data, sources); }
};

std::string session_path_reply(const std::string& path) {
    return json{{"result", {{"path", path}}}}.dump();
}

// arrange may leave live empty, meaning no Live answers; the loop then uses a port without Live.
struct KeyCase {
    const char* name;
    std::function<void(const fs::path& home, const fs::path& data, std::optional<FakeLive>& live)> arrange;
    std::string expected;
};

TEST(ProjectKey, FirstSourceThatGivesAKeyWins) {
    const KeyCase cases[] = {
        {"the open saved set's name without its last extension",
         [](const fs::path& home, const fs::path& data, std::optional<FakeLive>& live) {
             // Only the last extension is removed. The thread with the far newer time loses
             // because the open set is tried first.
             test::write_file(home / "sets" / "My.Song.als", "");
             make_thread(data, "Newer.json", 2'000'000'000);
             live.emplace();
             live->answer("get_session_path",
                          LiveReply::whole(session_path_reply((home / "sets" / "My.Song.als").string())));
         },
         "My.Song"},
        {"an unsaved set is numbered past the existing thread files",
         [](const fs::path&, const fs::path& data, std::optional<FakeLive>& live) {
             // Numbers 1 and 2 are taken, so the next free number is 3.
             make_thread(data, "Unsaved set 1.json", 1000);
             make_thread(data, "Unsaved set 2.json", 2000);
             live.emplace();
             // An empty path counts as an unsaved set.
             live->answer("get_session_path", LiveReply::whole(R"({"result":{"path":""}})"));
         },
         "Unsaved set 3"},
        {"a result without a path is an unsaved set too",
         [](const fs::path&, const fs::path&, std::optional<FakeLive>& live) {
             live.emplace();
             live->answer("get_session_path", LiveReply::whole(R"({"result":{}})"));
         },
         "Unsaved set 1"},
        {"a saved set Live reports but the lookup cannot find gives the newest thread",
         [](const fs::path& home, const fs::path& data, std::optional<FakeLive>& live) {
             make_thread(data, "Old.json", 1000);
             make_thread(data, "New.json", 3000);
             live.emplace();
             live->answer("get_session_path",
                          LiveReply::whole(session_path_reply((home / "gone.als").string())));
         },
         "New"},
        {"no Live: the newest thread file, temporary and other files not counted",
         [](const fs::path&, const fs::path& data, std::optional<FakeLive>&) {
             // The three files with time 4000 are newer but are not counted: only names ending in
             // lowercase ".json" are, so "Newest" at 3000 wins.
             make_thread(data, "Old.json", 1000);
             make_thread(data, "Newest.json", 3000);
             make_thread(data, "Later.json.tmp", 4000);
             make_thread(data, "Upper.JSON", 4000);
             make_thread(data, "notes.txt", 4000);
         },
         "Newest"},
        {"no Live and no threads folder", [](const fs::path&, const fs::path&, std::optional<FakeLive>&) {},
         "Untitled"},
        {"no Live and only files that are not threads",
         [](const fs::path&, const fs::path& data, std::optional<FakeLive>&) {
             make_thread(data, "notes.txt", 1000);
             make_thread(data, "a.json.tmp", 1000);
         },
         "Untitled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::IsolatedHome home;
        const fs::path data = home.folders().data;
        std::optional<FakeLive> live;
        c.arrange(home.home(), data, live);
        // no_live_port is a port where no Live answers, so the Live sources give nothing.
        FreshSources fresh(home.folders(), live ? live->port() : home.no_live_port());
        EXPECT_EQ(fresh.key(), c.expected);
    }
}

// Once chosen, the unsaved name is held in UnsavedSetName for this FreshSources; a fresh count
// would give 3 on the second call.
TEST(ProjectKey, TheUnsavedSetKeepsItsNameForTheWholeRun) {
    test::IsolatedHome home;
    const fs::path data = home.folders().data;
    make_thread(data, "Unsaved set 1.json", 1000);
    FakeLive live;
    live.answer("get_session_path", LiveReply::whole(R"({"result":{"path":""}})"));
    FreshSources fresh(home.folders(), live.port());
    ASSERT_EQ(fresh.key(), "Unsaved set 2");

    // Its thread file now exists, and it may be another unsaved set: the name stays.
    make_thread(data, "Unsaved set 2.json", 2000);
    EXPECT_EQ(fresh.key(), "Unsaved set 2");
}

// With equal times the entry listed first is kept, so the expected name comes from the folder's
// own listing order.
TEST(ProjectKey, EqualTimesKeepTheEntryListedFirst) {
    test::IsolatedHome home;
    const fs::path data = home.folders().data;
    make_thread(data, "one.json", 5000);
    make_thread(data, "two.json", 5000);
    std::string first_listed;
    for (const auto& entry : fs::directory_iterator(threads_dir(data))) {
        first_listed = entry.path().stem().string();
        break;
    }
    FreshSources fresh(home.folders(), home.no_live_port());
    EXPECT_EQ(fresh.key(), first_listed);
}

TEST(ProjectKey, ASetNameThatIsNotAPlainNameFallsBackToUntitled) {
    test::IsolatedHome home;
    UnsavedSetName unsaved;
    // Removing ".als" leaves ".." from the first and "." from the second, neither of which is a
    // plain name.
    for (const char* set : {"/music/...als", "/music/..als"}) {
        ProjectKeySources sources{[&] { return std::optional<fs::path>(set); },
                                  [] { return std::optional<json>(); }, &unsaved};
        EXPECT_EQ(project_key(storage::DataFolder(home.folders()), sources), "Untitled") << set;
    }
}

TEST(ProjectKey, KeysFromLiveOrTheDiskAreReducedToOnePlainName) {
    // Only the last component after "/" or "\" is kept. ".", "..", empty, "sub\.." and a name with
    // a NUL byte become "Untitled", and a byte that is not valid UTF-8 becomes U+FFFD.
    const std::pair<std::string, std::string> cases[] = {
        {"Beat", "Beat"},
        {"My.Song", "My.Song"},
        {"C:\\Music\\Beat", "Beat"},
        {"../../etc/passwd", "passwd"},
        {".", "Untitled"},
        {"..", "Untitled"},
        {"", "Untitled"},
        {"sub\\..", "Untitled"},
        {std::string("a\0b", 3), "Untitled"},
        {"Beat\xFF", "Beat\uFFFD"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(plain_thread_key(name), key) << name;
}

}  // namespace
}  // namespace tavrine::assistant
