#pragma once
// Project snapshots: plain copies of the saved Live set that is open in Live, kept per project
// under the data folder's "snapshots" (one folder per project holding "index.json" and the
// copies), taken on request, before a restore and automatically; listed, restored, reopened in
// Live, totalled and deleted.
//
// The store keeps nothing in memory but what the project totals read of a folder, which they
// read again as soon as the folder or its index changes (ProjectScanMemory); every other call
// reads the index files and folders afresh. Every change of one project's index is a
// read-modify-write under that file's lock (storage/file_lock.h), so the automatic thread, the
// commands and another copy of the program on the same data folder may overlap without losing an
// entry.
//
// Every removal, listing and rename in the store goes through the data folder (storage::
// DataFolder: its write gate, the index's lock, its rule for links): a copy a take drops or a
// killed take left, a failed copy, a deleted snapshot or project, a safety copy given a file of
// its own, a folder an earlier build named by the set's bytes. So once a removal from the computer
// has begun, none of them changes the store. A take makes its copy itself (the name claimed, the
// bytes copied) while it holds a passage through that gate. A restore's staged copy lies beside
// the set, outside the data folder, and is made and removed there directly.
//
// Thread-safety: every function may be called from any thread. All of them block (file copies,
// Live exchanges), so the page's commands run them on a blocking worker.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.h"
#include "core/result.h"
#include "live/live.h"
#include "platform/files.h"
#include "platform/opener.h"
#include "storage/data_folder.h"

namespace tavrine::snapshots {

class ProjectScanMemory;

// Copies a file's bytes and permissions to a target (platform::copy_file's contract).
using FileCopy =
    std::function<Status(const std::filesystem::path& source, const std::filesystem::path& target)>;

// How a take puts the set's bytes into the store. Link and Move copy no bytes: the store gets a
// second name for the set's file, or the file itself, which only works within one file system.
// Copy is the kernel's copy, which shares the blocks on a copy-on-write file system.
enum class SetCopyWay { Link, Move, Copy };

// The data folder the store lies in, and what the store needs of the world outside it. The
// start-up makes the program's once (program_snapshot_services); tests swap in a fixed clock or a
// scripted Live.
struct SnapshotServices {
    // The run's data folder: the store is its "snapshots", and every read of an index, every
    // write, removal, listing, rename, lock and link check of the store goes through it. First, so
    // that no record is built without it.
    storage::DataFolder data;
    std::function<std::optional<std::filesystem::path>()> current_live_set;  // may be cached
    std::function<std::optional<std::filesystem::path>()> find_live_set;     // always fresh
    // One request to Live with empty params; nothing when Live did not answer.
    std::function<std::optional<json>(std::string_view type)> ask_live;
    // Wall-clock whole seconds since 1970.
    std::function<int64_t()> now_seconds;
    // Starts the desktop's program for a set without waiting for it: whether the desktop took
    // it, or the system's error text.
    std::function<Result<platform::FileOpening>(const std::filesystem::path&)> open_with_default_app;
    // Every copy of a set, into the store and back over the set; tests fail it to see what a
    // failed copy leaves.
    FileCopy copy_file = platform::copy_file;
    // The restore's rename of its staged copy over the set; tests fail it to see what a failed
    // rename leaves.
    std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>
        rename_over_set = platform::rename_path;  // outside the data folder: over the set
    // The ways a restore's "before restore" copy is taken, tried in order until one works. The set
    // is replaced by a new file right after it, so a second name for the old one keeps its bytes
    // whole without a second full copy. Move is not among the defaults: until the restore puts
    // the new set in place the set's name is empty, which a killed program would leave so.
    std::vector<SetCopyWay> safety_copy_ways = {SetCopyWay::Link, SetCopyWay::Copy};
    // What snapshot_projects read of each unchanged folder; without it every folder is read.
    std::shared_ptr<ProjectScanMemory> scan_memory;
};

// The store in the run's data folder, with Live through the Live link at the given port, the
// system clock and the desktop's opener.
SnapshotServices program_snapshot_services(const live::LiveRequestOptions& live,
                                           const storage::DataFolder& data);

// --- The page's commands (each answers its JSON value or the user's sentence) ---

// A forced snapshot of the open set with the page's reason: the new entry.
Result<json> snapshot_now(const std::string& reason, const SnapshotServices& services);
// Saving from the program is not available on this platform: always an error, nothing written.
Result<json> save_and_snapshot(const std::string& reason, const SnapshotServices& services);
// {"connected", "live_open", "snapshots", "unsaved"} and, when there is a current project folder,
// "folder", "project" and "source". Never an error.
json list_snapshots(const SnapshotServices& services);
// Puts a snapshot of the current project back over its set after a safety copy; refuses while
// Live has that set open. Answers the set's path as the index records it.
Result<json> restore_snapshot(const std::string& file, const SnapshotServices& services);
// As restore_snapshot, then records the restored file's time and reopens the set in Live.
Result<json> jump_to_snapshot(const std::string& file, const SnapshotServices& services);
// {"projects": [{"count", "current", "last", "name", "size"}], "total"}, newest first. A folder
// name that is not UTF-8 is listed with its ill-formed bytes replaced by U+FFFD.
json snapshot_projects(const SnapshotServices& services);
// Removes one snapshot of the current project; null.
Result<json> delete_snapshot(const std::string& file, const SnapshotServices& services);
// Removes one project's whole folder, named as snapshot_projects lists it, from the store;
// answers the bytes it held.
Result<json> delete_project_snapshots(const std::string& name, const SnapshotServices& services);

// --- The "before restore" copies a restore left sharing the set's file ---

// Gives every listed "before restore" copy of the store that is still the set's own file a file of
// its own (snapshot_store.h: separate_safety_copies), in every project folder. The automatic
// snapshot thread runs it once when it starts, so a restore killed in the last run is mended at
// this one's start; list_snapshots mends the current project on every call, and a restore whose
// rename fails mends its own at once.
void separate_safety_copies(const SnapshotServices& services);

// --- The automatic snapshot thread ---

inline constexpr std::chrono::milliseconds auto_snapshot_period{120'000};

// One unforced attempt on the open set with the reason "auto"; its outcome is dropped.
void auto_snapshot_attempt(const SnapshotServices& services);
// Mends the store's "before restore" copies (separate_safety_copies), then sleeps one period,
// attempts, and again, for ever: the body of the automatic snapshot thread, which the setup hook
// starts once as a detached thread.
// The services must outlive the process's threads.
[[noreturn]] void auto_snapshot_loop(const SnapshotServices& services,
                                     std::chrono::milliseconds period = auto_snapshot_period);

}  // namespace tavrine::snapshots
