// The data folder as the only door: every member refuses a path that leads out of the folder, a
// wait for another copy's file ends with a sentence, and a removal closes the folder to every copy.

#include "storage/data_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/process_probe.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

using namespace tavrine;
using tavrine::test::read_file;
using tavrine::test::TempDir;
using tavrine::test::write_file;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

storage::DataFolder folder_at(const fs::path& data,
                              std::chrono::milliseconds wait = storage::default_lock_wait) {
    return storage::DataFolder(tavrine::test::with_data(data), wait);
}

// Every entry under `folder` (links not followed) and each file's bytes: what "nothing touched"
// compares.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(folder)) return tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), folder);
        if (it->is_symlink())
            tree[relative.string()] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            tree[relative.string()] = read_file(it->path());
        else
            tree[relative.string()] = "/";
    }
    return tree;
}

// Starts a second process (forked before this one holds any lock) that runs `work` and ends with
// its answer.
pid_t start_other_process(const std::function<int()>& work) {
    pid_t child = fork();
    if (child != 0) return child;
    _exit(work());
}

int exit_code_of(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(DataFolderDoor, EveryMemberRefusesAPathThatLeadsOutOfTheFolderAndTouchesNothing) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path elsewhere = dir / "elsewhere";
    write_file(elsewhere / "7.json", R"({"id":"outside"})");
    write_file(elsewhere / "8.json.tmp-Ab12Cd", "{\"part");
    // The folder as a run leaves it: its lock file made, a chat of its own.
    ASSERT_TRUE(folder_at(data).write(data / "chats" / "1.json", json{{"id", "1"}}).ok());
    fs::create_directory_symlink(elsewhere, data / "linked");

    struct Row {
        const char* name;
        fs::path file;                 // a file the member is handed
        std::optional<fs::path> link;  // the link the sentence names; else the path handed
    };
    const std::vector<Row> rows = {
        {"absolute, elsewhere", elsewhere / "7.json", std::nullopt},
        {"climbing out with ..", data / "chats" / ".." / ".." / "elsewhere" / "7.json", std::nullopt},
        {"climbing back in with .. after a link", data / "linked" / ".." / "data" / "chats" / "1.json",
         std::nullopt},
        {"through a link on the way", data / "linked" / "7.json", data / "linked"},
    };
    struct Member {
        const char* name;
        // What the member answers for the row's file (its folder for a listing); nothing for a
        // member that answers no sentence (a read gives nothing, a sweep does nothing).
        std::function<std::optional<Status>(const storage::DataFolder&, const fs::path& file)> call;
        bool handed_the_folder = false;
    };
    auto status_of = [](const auto& result) -> Status {
        if (result.ok()) return {};
        return error(result.error());
    };
    const std::string_view keys[] = {"id"};
    const std::vector<Member> members = {
        {"read",
         [](const storage::DataFolder& d, const fs::path& f) -> std::optional<Status> {
             if (d.read(f).has_value()) return Status{};
             return std::nullopt;
         }},
        {"read_members",
         [&](const storage::DataFolder& d, const fs::path& f) -> std::optional<Status> {
             if (d.read_members(f, keys).has_value()) return Status{};
             return std::nullopt;
         }},
        {"write",
         [&](const storage::DataFolder& d, const fs::path& f) {
             return status_of(d.write(f, json{{"id", "in"}}));
         }},
        {"update",
         [&](const storage::DataFolder& d, const fs::path& f) {
             return status_of(d.update(f, [](std::optional<json>) -> Result<json> {
                 return json{{"id", "in"}};
             }));
         }},
        {"remove", [](const storage::DataFolder& d, const fs::path& f) { return d.remove(f); }},
        {"rename from", [&](const storage::DataFolder& d,
                            const fs::path& f) { return status_of(d.rename(f, data / "moved.json")); }},
        {"rename to",
         [&](const storage::DataFolder& d, const fs::path& f) {
             write_file(data / "own.json", "{}");
             return status_of(d.rename(data / "own.json", f));
         }},
        {"remove_unless_held",
         [&](const storage::DataFolder& d, const fs::path& f) {
             return status_of(d.remove_unless_held(f, data / "chats" / "1.json"));
         }},
        {"replace from",
         [&](const storage::DataFolder& d, const fs::path& f) {
             return d.replace(f, data / "moved.json", data / "chats" / "1.json");
         }},
        {"replace to",
         [&](const storage::DataFolder& d, const fs::path& f) {
             write_file(data / "own.json", "{}");
             return d.replace(data / "own.json", f, data / "chats" / "1.json");
         }},
        {"list",
         [&](const storage::DataFolder& d, const fs::path& f) { return status_of(d.list(f.parent_path())); },
         true},
        {"hold_lock",
         [&](const storage::DataFolder& d, const fs::path& f) { return status_of(d.hold_lock(f)); }},
        {"with_lock",
         [&](const storage::DataFolder& d, const fs::path& f) {
             bool ran = false;
             Status held = d.with_lock(f, [&]() -> Status {
                 ran = true;
                 return {};
             });
             EXPECT_FALSE(ran);
             return held;
         }},
        {"refuse_links", [](const storage::DataFolder& d, const fs::path& f) { return d.refuse_links(f); }},
        {"discard_temporary",
         [&](const storage::DataFolder& d, const fs::path& f) -> std::optional<Status> {
             d.discard_temporary(f.parent_path() / "8.json.tmp-Ab12Cd");
             return std::nullopt;
         }},
        {"discard_temporaries",
         [&](const storage::DataFolder& d, const fs::path& f) -> std::optional<Status> {
             d.discard_temporaries(f.parent_path());
             return std::nullopt;
         }},
    };

    for (const Row& row : rows) {
        for (const Member& member : members) {
            SCOPED_TRACE(std::string(row.name) + ", " + member.name);
            fs::remove(data / "own.json");
            const auto data_before = tree_of(data);
            const auto elsewhere_before = tree_of(elsewhere);
            const std::optional<Status> answer = member.call(folder_at(data), row.file);
            if (answer) {
                ASSERT_FALSE(answer->ok());
                const fs::path named =
                    row.link.value_or(member.handed_the_folder ? row.file.parent_path() : row.file);
                EXPECT_EQ(answer->error(), storage::data_folder_link_text(named));
            }
            auto data_after = tree_of(data);
            data_after.erase("own.json");
            auto data_expected = data_before;
            EXPECT_EQ(data_after, data_expected);
            EXPECT_EQ(tree_of(elsewhere), elsewhere_before);
        }
    }
}

// Once the run's gate has closed (a removal from the computer has begun), every member that
// changes the folder answers the removal's sentence and changes nothing.
TEST(DataFolderDoor, EveryChangingMemberIsRefusedOnceTheGateHasClosed) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path chat = data / "chats" / "1.json";
    const fs::path copy = data / "snapshots" / "Song" / "1700000000.als";
    const fs::path index = data / "snapshots" / "Song" / "index.json";
    const storage::DataFolder folder = folder_at(data);
    ASSERT_TRUE(folder.write(chat, json{{"id", "1"}}).ok());
    ASSERT_TRUE(folder.write(index, json{{"snapshots", json::array()}}).ok());
    write_file(copy, "set");
    folder.writes().close();

    auto status_of = [](const auto& result) -> Status {
        if (result.ok()) return {};
        return error(result.error());
    };
    struct Member {
        const char* name;
        std::function<Status()> call;
    };
    const std::vector<Member> members = {
        {"write",
         [&] {
             return status_of(folder.write(chat, json{{"id", "2"}}));
         }},
        {"update",
         [&] {
             return status_of(
                 folder.update(chat, [](std::optional<json>) -> Result<json> { return json::object(); }));
         }},
        {"remove", [&] { return folder.remove(chat); }},
        {"remove under the index's lock", [&] { return folder.remove(copy, index); }},
        {"remove_unless_held", [&] { return status_of(folder.remove_unless_held(copy, index)); }},
        {"rename", [&] { return status_of(folder.rename(chat, data / "chats" / "2.json")); }},
        {"replace", [&] { return folder.replace(copy, index, index); }},
    };
    const auto before = tree_of(data);
    for (const Member& member : members) {
        SCOPED_TRACE(member.name);
        const Status answer = member.call();
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), removal_begun_text);
        EXPECT_EQ(tree_of(data), before);
    }
}

// Another copy of the program that takes the file's lock and stops while it holds it (a SIGSTOP,
// as an fsync that hangs would leave it); answers its process once it holds the lock.
pid_t start_stopped_holder(const fs::path& data, const fs::path& held_file, const fs::path& holding) {
    return start_other_process([&] {
        auto hold = folder_at(data).hold_lock(held_file);
        if (!hold.ok()) return 1;
        write_file(holding, "");
        ::raise(SIGSTOP);
        return 0;
    });
}

// A copy of the program that stops while it holds a file (a SIGSTOP, an fsync that hangs) keeps
// it: a change of the same file in another copy gives up with the sentence once the folder's
// wait is over, and one of another file goes through meanwhile.
TEST(DataFolderDoor, AChangeOfAFileAnotherCopyHoldsEndsWithASentence) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path held_file = data / "chats" / "1.json";
    const fs::path holding = dir / "holding";
    ASSERT_TRUE(folder_at(data).write(held_file, json{{"id", "before"}}).ok());
    const pid_t holder = start_stopped_holder(data, held_file, holding);
    ASSERT_TRUE(test::eventually([&] { return fs::exists(holding); }, 60s))
        << "the holder never held the file";

    // A thread, so that a wait without end fails the test instead of hanging it.
    std::atomic<bool> answered = false;
    std::optional<Result<std::string>> written;
    std::optional<Result<json>> updated;
    std::thread change([&] {
        const auto short_wait = folder_at(data, 300ms);
        written = short_wait.write(held_file, json{{"id", "after"}});
        updated =
            short_wait.update(held_file, [](std::optional<json>) -> Result<json> { return json::object(); });
        answered = true;
    });
    const bool ended = test::eventually([&] { return answered.load(); }, 60s);
    // Let the holder go whatever happened, so that the waiting thread can end.
    ::kill(holder, SIGKILL);
    change.join();
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(ended) << "the change waited for the stopped holder without end";
    ASSERT_FALSE(written->ok());
    EXPECT_EQ(written->error(), storage::file_held_text);
    ASSERT_FALSE(updated->ok());
    EXPECT_EQ(updated->error(), storage::file_held_text);
    EXPECT_EQ(folder_at(data).read(held_file), (json{{"id", "before"}}));
}

TEST(DataFolderDoor, AChangeOfAnotherFileGoesThroughWhileOneIsHeld) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path held_file = data / "chats" / "1.json";
    const fs::path holding = dir / "holding";
    ASSERT_TRUE(folder_at(data).write(held_file, json{{"id", "before"}}).ok());
    const pid_t holder = start_stopped_holder(data, held_file, holding);
    ASSERT_TRUE(test::eventually([&] { return fs::exists(holding); }, 60s));
    auto other = folder_at(data, 300ms).write(data / "chats" / "2.json", json{{"id", "2"}});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(other.ok()) << other.error();
}

// Another copy of the program on the same folder, writing all along: once the removal has begun
// every change it makes is refused, it puts nothing back, and afterwards only the snapshots stand.
TEST(DataFolderDoor, ARemovalClosesTheFolderToEveryCopyOfTheProgram) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path progress = dir / "progress";
    const fs::path stop = dir / "stop";
    write_file(data / "snapshots" / "Song" / "1.als", "set");
    ASSERT_TRUE(folder_at(data).write(data / "profile.json", json::object()).ok());

    // The other copy: writes a chat, a thread and the profile in turn, and notes each answer
    // ("+" acknowledged, "-" refused with the removal's sentence, "?" anything else).
    const pid_t other = start_other_process([&] {
        const auto copy = folder_at(data);
        std::string answers;
        for (int i = 0; !fs::exists(stop) && i < 100000; ++i) {
            const fs::path file = i % 3 == 0   ? data / "chats" / (std::to_string(i) + ".json")
                                  : i % 3 == 1 ? data / "threads" / "Song.json"
                                               : data / "profile.json";
            auto written = copy.write(file, json{{"n", i}});
            answers += written.ok() ? '+' : written.error() == removal_begun_text ? '-' : '?';
            if (i % 8 == 0) write_file(progress, answers);
        }
        write_file(progress, answers);
        return 0;
    });
    auto count_of = [&](char answer) {
        const std::string answers = fs::exists(progress) ? read_file(progress) : "";
        return std::count(answers.begin(), answers.end(), answer);
    };
    ASSERT_TRUE(test::eventually([&] { return count_of('+') >= 30; }, 60s)) << "the other copy never wrote";

    auto removal = folder_at(data).begin_removal();
    for (const auto& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (name != "snapshots" && name != storage::removal_mark_name) fs::remove_all(entry.path());
    }
    const bool refused = test::eventually([&] { return count_of('-') >= 20; }, 60s);
    removal.finish();
    // Past the removal's end too: the other copy stays closed.
    const long refused_before_end = count_of('-');
    const bool still_refused =
        refused && test::eventually([&] { return count_of('-') >= refused_before_end + 20; }, 60s);
    write_file(stop, "");
    EXPECT_EQ(exit_code_of(other), 0);

    const std::string answers = read_file(progress);
    const auto first_refusal = answers.find('-');
    ASSERT_TRUE(refused) << "the other copy's writes were acknowledged after the removal began: "
                         << count_of('+');
    EXPECT_TRUE(still_refused);
    EXPECT_EQ(answers.find('+', first_refusal), std::string::npos) << "acknowledged after a refusal";
    EXPECT_EQ(answers.find('?'), std::string::npos);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(data)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"snapshots"});
    EXPECT_EQ(read_file(data / "snapshots" / "Song" / "1.als"), "set");
}

// A removal that died leaves its mark unheld: no copy honours it, and the next write takes it away.
TEST(DataFolderDoor, TheMarkOfARemovalThatDiedClosesNothing) {
    TempDir dir;
    const fs::path data = dir / "data";
    write_file(data / storage::removal_mark_name, "");
    EXPECT_TRUE(folder_at(data).write(data / "profile.json", json::object()).ok());
    EXPECT_FALSE(fs::exists(data / storage::removal_mark_name));
}

// A Documents folder that is a link to a folder that is gone: the write names it.
TEST(DataFolderDoor, AFolderOnTheWayThatLinksNowhereIsNamed) {
    TempDir dir;
    const fs::path documents = dir / "home" / "Documents";
    fs::create_directories(documents.parent_path());
    fs::create_directory_symlink(dir / "moved away", documents);
    const fs::path data = documents / "Ableton" / "User Library" / "Tavrine";
    auto written = folder_at(data).write(data / "profile.json", json::object());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), storage::dangling_folder_link_text(documents));
    EXPECT_FALSE(fs::exists(dir / "moved away"));
}
