// Snapshot speed: the copy and a forced take of a large set against `cp` of the same file on the
// same disk, a restore of a large set against `cp` + `sync`, and the project totals over many
// projects.

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "bench_smoke.h"
#include "core/folders.h"
#include "platform/files.h"
#include "snapshots/file_copy.h"
#include "snapshots/index_summary.h"
#include "snapshots/snapshot_store.h"
#include "storage/data_folder.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace tavrine;
using namespace tavrine::snapshots;
using Clock = std::chrono::steady_clock;

namespace {

const uint64_t set_bytes = (bench_smoke() ? 8ull : 200ull) * 1024 * 1024;
// Page-cache writeback of one round slows the next a little; the median of several evens it out.
const int rounds = getenv("BENCH_ROUNDS") ? atoi(getenv("BENCH_ROUNDS")) : 9;
const int projects = bench_smoke() ? 20 : 1000;
constexpr int snapshots_per_project = 50;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void run_program(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
    int status;
    waitpid(child, &status, 0);
}

void write_random_file(const fs::path& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(1 << 17);
    for (uint64_t written = 0; written < bytes; written += block.size() * 8) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
}

// The folders of a run whose home is `work` and that names no other folder.
Folders work_folders(const fs::path& work) {
    return resolve_folders(
        [&work](const char* name) {
            return std::string_view(name) == "HOME" ? std::optional<std::string>(work.string())
                                                    : std::nullopt;
        },
        "bench");
}

SnapshotServices quiet_services(const fs::path& work) {
    static int64_t clock = 1'700'000'000;
    return SnapshotServices{
        .data = storage::DataFolder(work_folders(work)),
        .current_live_set = [] { return std::optional<fs::path>(); },
        .find_live_set = [] { return std::optional<fs::path>(); },
        .ask_live = [](std::string_view) { return std::optional<json>(); },
        .now_seconds = [] { return ++clock; },
        .open_with_default_app = [](const fs::path&) -> Result<platform::FileOpening> {
            return platform::FileOpening::started;
        },
    };
}

// `cp`, then `sync FILE` (coreutils fsyncs the named file): the cost of a copy that is on disk.
void run_cp_and_sync(const fs::path& from, const fs::path& to) {
    run_program({"cp", from.string(), to.string()});
    run_program({"sync", to.string()});
}

void bench_copy(const fs::path& work) {
    fs::path set = work / "music" / "Big.als";
    fs::create_directories(set.parent_path());
    write_random_file(set, set_bytes);
    auto services = quiet_services(work);
    fs::path cp_target = work / "cp-copy.als";
    fs::path our_target = work / "our-copy.als";

    fs::path empty = work / "empty.als";
    std::ofstream{empty};
    std::vector<double> cp_times, cp_start_times, copy_times, library_times, cp_sync_times, copy_step_times,
        take_times;
    // Each way once per round, so that a busy moment of the shared disk falls on all of them alike.
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        run_program({"cp", set.string(), cp_target.string()});
        cp_times.push_back(seconds_since(start));
        fs::remove(cp_target);

        // The bare copy, as `cp` makes it: not yet flushed to disk.
        start = Clock::now();
        if (!platform::copy_file(set, our_target).ok()) std::abort();
        copy_times.push_back(seconds_since(start));
        fs::remove(our_target);

        // The way snapshots copied before (the standard library's copy, sendfile here), for
        // reference.
        start = Clock::now();
        fs::copy_file(set, our_target);
        library_times.push_back(seconds_since(start));
        fs::remove(our_target);

        // `cp` of an empty file: what starting a program costs, which `cp`'s time includes.
        start = Clock::now();
        run_program({"cp", empty.string(), cp_target.string()});
        cp_start_times.push_back(seconds_since(start));
        fs::remove(cp_target);

        start = Clock::now();
        run_cp_and_sync(set, cp_target);
        cp_sync_times.push_back(seconds_since(start));
        fs::remove(cp_target);

        // The take's own copy step, into a project folder, without the index write: the copy
        // and its fsync.
        fs::path folder = services.data.root() / "snapshots" / "copy-step";
        fs::create_directories(folder);
        start = Clock::now();
        auto copied = copy_to_unique_name(services.data, set, folder, 1, platform::copy_file);
        copy_step_times.push_back(seconds_since(start));
        if (!copied.ok()) std::abort();
        fs::remove_all(folder);

        start = Clock::now();
        auto taken = take_snapshot(set, "bench", Force::Yes, services);
        take_times.push_back(seconds_since(start));
        if (!taken.ok()) {
            std::fprintf(stderr, "take failed: %s\n", taken.error().c_str());
            std::exit(1);
        }
        fs::remove_all(project_snapshot_dir(services.data.root(), set));
    }
    const double mb = static_cast<double>(set_bytes) / (1024 * 1024);
    auto speed = [&](const std::vector<double>& times) { return mb / median(times); };
    const double cp = speed(cp_times), cp_sync = speed(cp_sync_times);
    std::printf("200 MB set, median of %d, same disk:\n", rounds);
    std::printf("  cp                 %6.0f MB/s\n", cp);
    const double cp_start = median(cp_start_times);
    std::printf("  cp's start alone   %6.1f ms    (cp of an empty file)\n", 1000 * cp_start);
    std::printf(
        "  platform copy      %6.0f MB/s  ratio %.2fx cp, %.2fx cp without its start (target >= 0.90x)\n",
        speed(copy_times), speed(copy_times) / cp,
        median(cp_times) - cp_start > 0 ? (median(cp_times) - cp_start) / median(copy_times) : 0.0);
    std::printf("  former copy        %6.0f MB/s  ratio %.2fx cp (std::filesystem::copy_file)\n",
                speed(library_times), speed(library_times) / cp);
    std::printf("  cp + sync FILE     %6.0f MB/s  (the copy on disk, as a take needs it)\n", cp_sync);
    std::printf("  take's copy step   %6.0f MB/s  ratio %.2fx cp + sync (target >= 0.90x)\n",
                speed(copy_step_times), speed(copy_step_times) / cp_sync);
    std::printf("  whole forced take  %6.0f MB/s  ratio %.2fx cp + sync (its index write is fsynced too)\n",
                speed(take_times), speed(take_times) / cp_sync);
}

// A restore writes the chosen copy over the set once and keeps the replaced set as the "before
// restore" copy: as a second name for its file where the disk allows, else as a copy of its own
// (the former way, printed beside it).
void bench_restore(const fs::path& work) {
    const uint64_t bytes =
        (getenv("BENCH_RESTORE_MB") ? std::strtoull(getenv("BENCH_RESTORE_MB"), nullptr, 10) : 500) * 1024 *
        1024;
    fs::path set = work / "music" / "Restored.als";
    fs::create_directories(set.parent_path());
    write_random_file(set, bytes);
    auto services = quiet_services(work);
    auto first = take_snapshot(set, "bench", Force::Yes, services);
    if (!first.ok() || !*first) std::abort();
    const std::string chosen = (**first)["file"].get<std::string>();
    fs::path cp_target = work / "cp-copy.als";

    std::vector<double> cp_sync_times, restore_times, copying_restore_times;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        run_cp_and_sync(set, cp_target);
        cp_sync_times.push_back(seconds_since(start));
        fs::remove(cp_target);

        for (auto [ways, times] :
             {std::pair{std::vector<SetCopyWay>{SetCopyWay::Link, SetCopyWay::Copy}, &restore_times},
              std::pair{std::vector<SetCopyWay>{SetCopyWay::Copy}, &copying_restore_times}}) {
            services.safety_copy_ways = ways;
            start = Clock::now();
            auto restored = restore_snapshot(chosen, services);
            times->push_back(seconds_since(start));
            if (!restored.ok()) {
                std::fprintf(stderr, "restore failed: %s\n", restored.error().c_str());
                std::exit(1);
            }
        }
    }
    const double mb = static_cast<double>(bytes) / (1024 * 1024);
    const double cp_sync = median(cp_sync_times);
    std::printf("%.0f MB set restored, median of %d, same disk:\n", mb, rounds);
    std::printf("  cp + sync FILE     %6.0f MB/s\n", mb / cp_sync);
    std::printf("  restore            %6.0f MB/s  time %.2fx cp + sync (target <= 1.5x)\n",
                mb / median(restore_times), median(restore_times) / cp_sync);
    std::printf("  restore, copying   %6.0f MB/s  time %.2fx cp + sync (the safety copy a full copy)\n",
                mb / median(copying_restore_times), median(copying_restore_times) / cp_sync);
    fs::remove_all(project_snapshot_dir(services.data.root(), set));
    fs::remove_all(set.parent_path());
}

void bench_projects(const fs::path& work) {
    const storage::DataFolder data(work_folders(work));
    for (int p = 0; p < projects; ++p) {
        fs::path folder = snapshots_root(data.root()) / ("Project " + std::to_string(p));
        fs::create_directories(folder);
        json entries = json::array();
        for (int s = 0; s < snapshots_per_project; ++s) {
            uint64_t taken_at = 1'700'000'000ull + static_cast<uint64_t>(p * 100 + s);
            std::string file = std::to_string(taken_at) + ".als";
            std::ofstream(folder / file) << "set";
            entries.push_back({{"file", file},
                               {"reason", "auto"},
                               {"size", 3},
                               {"source_mtime", taken_at},
                               {"taken_at", taken_at},
                               {"tempo", 120.0},
                               {"tracks", 8}});
        }
        (void)data.write(folder / "index.json",
                         {{"project", folder.filename().string()},
                          {"snapshots", entries},
                          {"source", (work / "music" / (folder.filename().string() + ".als")).string()}});
        // A store as the program finds it: written a while ago, not in the last seconds (which the
        // listing's memory would not trust yet).
        const auto written = fs::last_write_time(folder / "index.json") - std::chrono::hours(1);
        fs::last_write_time(folder / "index.json", written);
        fs::last_write_time(folder, written);
    }
    auto listing_time = [&](const SnapshotServices& services, size_t& listed) {
        (void)snapshot_projects(services);  // warm the caches (and the memory, when there is one)
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            auto start = Clock::now();
            json answer = snapshot_projects(services);
            times.push_back(seconds_since(start));
            listed = answer["projects"].size();
        }
        return 1000 * median(times);
    };
    size_t listed = 0;
    auto services = quiet_services(work);
    const double fresh = listing_time(services, listed);
    services.scan_memory = std::make_shared<ProjectScanMemory>();
    const double remembered = listing_time(services, listed);
    std::printf(
        "snapshot_projects over %zu projects of %d snapshots, warm (median of %d): every index read %.1f ms "
        "(target < 300 ms); unchanged, with the program's memory of what it read %.1f ms (target < 10 ms)\n",
        listed, snapshots_per_project, rounds, fresh, remembered);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path(argv[0]).parent_path() / "work";
    work = fs::absolute(work);
    fs::remove_all(work);
    fs::create_directories(work);

    if (!getenv("SKIP_COPY")) bench_copy(work);
    if (!getenv("SKIP_RESTORE")) bench_restore(work);
    if (!getenv("SKIP_PROJECTS")) bench_projects(work);
    fs::remove_all(work);
    return 0;
}
