#pragma once
// A home of the test's own, whose folders the services are handed, with a scripted Live and a
// clock the test sets.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "snapshots/snapshot_store.h"
#include "storage/data_folder.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

namespace tavrine::snapshots::test_support {

namespace fs = std::filesystem;

class SnapshotTest : public ::testing::Test {
protected:
    SnapshotTest() : services{.data = storage::DataFolder(home.folders())} {
        services.current_live_set = [this] { return live_set(); };
        services.find_live_set = [this] { return live_set(); };
        services.ask_live = [this](std::string_view type) -> std::optional<json> {
            if (!live_answers) return std::nullopt;
            if (type == "get_session_info") return json{{"result", {{"tempo", 120}, {"track_count", 8}}}};
            return json{{"result", {{"path", live_set() ? live_set()->string() : ""}}}};
        };
        services.now_seconds = [this] { return now.load(); };
        services.open_with_default_app = [](const fs::path&) -> Result<platform::FileOpening> {
            return platform::FileOpening::started;
        };
    }

    // The data folder the services were handed, and the store in it.
    fs::path data() const { return services.data.root(); }
    fs::path snapshots_root() const { return snapshots::snapshots_root(data()); }

    std::optional<fs::path> live_set() {
        std::lock_guard hold(mutex);
        return open_set;
    }
    void open_in_live(std::optional<fs::path> set) {
        std::lock_guard hold(mutex);
        open_set = std::move(set);
    }

    // A set file in the test's music folder with a chosen modification time.
    fs::path make_set(const std::string& name, const std::string& bytes, int64_t mtime = 1'000) {
        fs::path set = home.home() / "Music" / name;
        fs::create_directories(set.parent_path());
        test::write_file(set, bytes);
        set_mtime(set, mtime);
        return set;
    }
    static void set_mtime(const fs::path& file, int64_t seconds) {
        fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                      std::chrono::sys_seconds{std::chrono::seconds{seconds}}));
    }

    // A copy that stops on a full disk after writing part of the bytes.
    static constexpr const char* disk_full_text = "No space left on device (os error 28)";
    static FileCopy copy_failing_halfway() {
        return [](const fs::path& source, const fs::path& target) -> Status {
            test::write_file(target, test::read_file(source).substr(0, 1));
            return error(disk_full_text);
        };
    }

    json index_of(const fs::path& folder) const { return *services.data.read(folder / "index.json"); }
    // The plain files of a folder other than its index, sorted.
    static std::vector<std::string> copies_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename() != "index.json") names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::IsolatedHome home;
    SnapshotServices services;
    std::atomic<int64_t> now{1'700'000'000};
    bool live_answers = true;
    std::mutex mutex;
    std::optional<fs::path> open_set;
};

}  // namespace tavrine::snapshots::test_support
