// The data folder's file locks: honoured by other processes as by threads, held until their
// holder's last hold ends, and kept in one lock file inside the data folder.

#include "storage/file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "storage/data_folder.h"
#include "storage/json_file.h"
#include "support/eventually.h"
#include "support/process_probe.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

using namespace tavrine;
using tavrine::test::TempDir;

namespace fs = std::filesystem;

namespace {

// The data folder a run would be handed, at `data`.
storage::DataFolder folder_at(const std::filesystem::path& data) {
    return storage::DataFolder(tavrine::test::with_data(data));
}

// Appends `item` to the file's "items" under its lock.
Result<json> append_item(const fs::path& data, const fs::path& file, const json& item) {
    return folder_at(data).update(file, [&](std::optional<json> current) -> Result<json> {
        json next = current.value_or(json{{"items", json::array()}});
        next["items"].push_back(item);
        return next;
    });
}

// Starts a second process (forked before this one holds any lock, so it shares none of this
// process's holds) that waits for `go` to exist, then runs `work` and ends with 0 when it
// answered true.
pid_t start_other_process(const fs::path& go, const std::function<bool()>& work) {
    pid_t child = fork();
    if (child != 0) return child;
    const bool went = test::eventually([&] { return fs::exists(go); }, std::chrono::seconds(60));
    _exit(went && work() ? 0 : 1);
}

int exit_code_of(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(FileLock, ChangesFromTwoProcessesAndTheirThreadsLoseNothing) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path thread_file = data / "threads" / "Beat.json";
    constexpr int threads = 3, rounds = 20;
    auto append_all = [&](int process) {
        std::atomic<bool> all_written = true;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < rounds; ++i)
                    if (!append_item(data, thread_file, process * 10000 + t * 100 + i).ok())
                        all_written = false;
            });
        }
        for (auto& worker : workers) worker.join();
        return all_written.load();
    };
    const fs::path go = dir / "go";
    const pid_t other = start_other_process(go, [&] { return append_all(1); });
    test::write_file(go, "");
    EXPECT_TRUE(append_all(0));
    EXPECT_EQ(exit_code_of(other), 0);

    auto written = folder_at(data).read(thread_file);
    ASSERT_TRUE(written.has_value());
    const json& items = (*written)["items"];
    EXPECT_EQ(items.size(), 2u * threads * rounds);
    EXPECT_EQ(std::set<int>(items.begin(), items.end()).size(), 2u * threads * rounds);
}

TEST(FileLock, AnotherProcessWaitsUntilTheHoldersLastHoldEnds) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path index = data / "snapshots" / "Beat" / "index.json";
    const fs::path go = dir / "go";
    const pid_t other = start_other_process(go, [&] { return append_item(data, index, "other").ok(); });
    {
        auto outer = folder_at(data).hold_lock(index);
        ASSERT_TRUE(outer.ok()) << outer.error();
        {
            auto inner = folder_at(data).hold_lock(index);
            ASSERT_TRUE(inner.ok()) << inner.error();
        }
        test::write_file(go, "");
        // Still held by the outer hold: the other process's change waits for it.
        ASSERT_TRUE(test::eventually([&] { return test::someone_waits_for_lock(data / ".files.lock"); },
                                     std::chrono::seconds(30)))
            << "the other process was not held back";
        ASSERT_TRUE(folder_at(data).write(index, json{{"items", {"holder"}}}).ok());
    }
    EXPECT_EQ(exit_code_of(other), 0);
    EXPECT_EQ(folder_at(data).read(index), (json{{"items", {"holder", "other"}}}));
}

TEST(FileLock, TheLockFileLiesInTheDataFolderAndNowhereElse) {
    TempDir dir;
    const fs::path data = dir / "data";
    struct Row {
        const char* name;
        fs::path file;
        // The entries afterwards of the written file's folder and of the data folder.
        std::vector<std::string> folder_holds, data_holds;
    };
    const std::vector<Row> rows = {
        {"a chat of the data folder", data / "chats" / "1.json", {"1.json"}, {".files.lock", "chats"}},
        {"a file in the data folder itself",
         data / "profile.json",
         {".files.lock", "profile.json"},
         {".files.lock", "profile.json"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(data);
        fs::remove_all(dir / "elsewhere");
        ASSERT_TRUE(folder_at(data).write(row.file, json::object()).ok());
        ASSERT_TRUE(append_item(data, row.file, 1).ok());
        EXPECT_EQ(names_in(row.file.parent_path()), row.folder_holds);
        EXPECT_EQ(fs::exists(data) ? names_in(data) : std::vector<std::string>{}, row.data_holds);
    }

    // A file outside the data folder is no file of its: refused, and no lock file is made there.
    fs::remove_all(data);
    const fs::path outside = dir / "elsewhere" / "1.json";
    auto refused = folder_at(data).write(outside, json::object());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), storage::data_folder_link_text(outside));
    EXPECT_FALSE(append_item(data, outside, 1).ok());
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));

    // A link in the lock file's place is refused, not followed.
    fs::remove_all(data);
    fs::create_directories(data);
    fs::create_symlink(dir / "planted", data / ".files.lock");
    auto written = folder_at(data).write(data / "profile.json", json::object());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), storage::data_folder_link_text(data / ".files.lock"));
    EXPECT_FALSE(fs::exists(dir / "planted"));
    EXPECT_FALSE(fs::exists(data / "profile.json"));
}
