#pragma once
// The run's data folder (core/folders.h: Live's User Library, folder "Tavrine"), and everything
// the program does to the files in it. It is made once, where the services are built, from the
// run's folders, and handed to each subsystem in its options; a subsystem builds only the names
// of its files (chats/<id>.json, a project's snapshot folder) from root(), and reads, writes,
// updates, removes, lists, renames, locks and sweeps them through it. So no function takes the
// folder as a loose path, and a subsystem cannot be given one folder for its reads and another
// for its writes and locks. Nothing outside storage removes, lists or renames in the folder but
// through it, and a removal from the computer empties it through its Removal (scripts/check-layers
// refuses the platform's own calls for that in the subsystems whose files lie here).
//
//     const storage::DataFolder& data = options.data;
//     auto written = TRY(data.update(data.root() / "threads" / name, change));
//
// Copies are one folder: they share its path and its write gate, fixed when it was made. There is
// no empty one, so a record that holds one cannot be built without it.
//
// The folder's rule for links: nothing the program reads or writes there is reached through a
// link, neither at a folder on the way (chats/, threads/, snapshots/, a project's folder) nor at
// the file's own name (profile.json, devices.json, an index). A link planted there, by a sync tool
// or by hand, would otherwise lead the program's writes, removals and reads to any folder of the
// machine. The data folder itself and the folders above it may be links: the producer chooses
// where it lives. A path that is not inside the folder at all is refused as a link is: nothing of
// the data folder's reaches outside it.
//
// The gate (enter): every change of the folder (a write, a removal, a rename, a snapshot's copy)
// passes the run's write gate and the folder's own, which every copy of the program on the folder
// honours. A removal from the computer (begin_removal) marks the folder, waits for the changes
// other copies have under way, and from then on each of them refuses every change with
// removal_begun_text and closes its own gate for good, so that afterwards only the snapshots stand.
//
// Waits: a change waits at most the folder's lock wait for a file another copy holds
// (storage/file_lock.h), then answers file_held_text.
//
// Thread-safety: every member may be called from any thread. The locks and their order are
// storage/file_lock.h's; the gate's is core/write_gate.h's. A passage is taken before any file's
// lock.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/folders.h"
#include "core/json_text.h"
#include "core/result.h"
#include "core/write_gate.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/process_lock.h"
#include "storage/file_lock.h"

namespace tavrine::storage {

// What a refused write, removal or listing answers, naming the link.
std::string data_folder_link_text(const std::filesystem::path& link);

// What a change answers when a folder on the way to the data folder is a link whose target is
// missing (a Documents folder moved away), naming it.
std::string dangling_folder_link_text(const std::filesystem::path& link);

// Creates the folder and those above it (platform::create_folders); where that fails because a
// folder on the way is a link that leads nowhere, dangling_folder_link_text for it.
Status create_data_folders(const std::filesystem::path& folder);

// How long a change waits for a file another copy of the program holds, unless the run says
// otherwise.
inline constexpr std::chrono::milliseconds default_lock_wait{10'000};

// The mark a removal from the computer leaves in the data folder while it runs.
inline constexpr std::string_view removal_mark_name = ".removal";

class DataFolder {
public:
    // The run's data folder (folders.data) and its write gate (folders.writes); a change waits at
    // most `lock_wait` for a file another copy holds.
    explicit DataFolder(const Folders& folders, std::chrono::milliseconds lock_wait = default_lock_wait);

    // One change's way through the run's gate and the folder's: neither closes while it lives.
    class Passage {
    public:
        Passage(WriteGate::Passage within, std::optional<platform::ProcessLock> across)
            : within_(std::move(within)), across_(std::move(across)) {}

    private:
        WriteGate::Passage within_;
        std::optional<platform::ProcessLock> across_;
    };

    // A removal from the computer under way: the mark in the folder, held (a mark whose holder is
    // gone is a removal that died, which no copy honours), and the folder's gate held alone.
    class Removal {
    public:
        Removal(std::filesystem::path root, std::optional<platform::ProcessLock> mark_hold,
                std::optional<platform::ProcessLock> gate)
            : root_(std::move(root)),
              mark_(root_ / removal_mark_name),
              mark_hold_(std::move(mark_hold)),
              gate_(std::move(gate)) {}
        Removal(Removal&&) = default;
        Removal& operator=(Removal&&) = delete;
        ~Removal() { finish(); }
        // Removes every entry of the data folder but "snapshots" and the mark, each with everything
        // in it (platform::remove_tree, each entry through `remove_one`; a link goes as a link,
        // nothing it reaches is touched). Best effort: what cannot go stays, and the rest goes on.
        // It passes neither gate nor takes a file's lock: the removal holds the folder's gate
        // alone, the run's is closed, and no change that could hold a file is under way any more.
        // Nothing with a relative folder (no home).
        void empty(const platform::EntryRemoval& remove_one = platform::remove_entry) const;
        // Takes the mark away once the folder is emptied (it is no file of the producer's); the
        // other copies' gates stay closed.
        void finish();

    private:
        std::filesystem::path root_;
        std::filesystem::path mark_;
        std::optional<platform::ProcessLock> mark_hold_;
        std::optional<platform::ProcessLock> gate_;
    };

    // The folder itself. Relative only when the home folder is unknown: then every write is
    // refused with no_home_folder_text and nothing is created.
    const std::filesystem::path& root() const { return root_; }

    // The run's write gate: closed once a removal from the computer has begun. The changes below
    // pass it themselves; work that changes the folder otherwise (a snapshot's copy) enters.
    WriteGate& writes() const { return *writes_; }

    // A passage for one change of the folder: removal_begun_text once a removal has begun, in
    // this copy of the program or another (this copy's gate then closes for good);
    // file_held_text when the removal holds the folder's gate for the whole wait.
    Result<Passage> enter() const;

    // Makes `folder` and the missing folders above it (the data folder on a new account; the
    // Remote Script's beside it) and records the ones it made, which the removal from the
    // computer takes away when they are left empty (storage/made_folders.h). Where a folder on the
    // way is a link that leads nowhere, dangling_folder_link_text for it.
    Status create_recorded_folders(const std::filesystem::path& folder) const;

    // Begins a removal from the computer: closes the run's gate (core/write_gate.h: close), marks
    // the folder for every other copy and waits (at most the lock wait) for the changes they have
    // under way. Every entry but the mark and "snapshots" may then be removed.
    Removal begin_removal() const;

    // The file's JSON value; nothing when it is missing, unreadable, invalid, larger than
    // max_json_file_bytes or reached through a link of the folder. Files named by the page
    // (chats, threads) and the snapshot indexes are read with FinalLink::Refuse.
    std::optional<json> read(const std::filesystem::path& file,
                             platform::FinalLink final_link = platform::FinalLink::Follow) const;

    // What read_json_members (core/json_members.h) answers for the file's text: nothing whenever
    // read gives nothing, else an object of the named top-level members, each null when absent.
    std::optional<json> read_members(const std::filesystem::path& file,
                                     std::span<const std::string_view> keys,
                                     platform::FinalLink final_link = platform::FinalLink::Follow) const;

    // Writes the file whole, durably and under its lock (storage/json_file.h: write_json_atomic),
    // and answers its path as text.
    Result<std::string> write(const std::filesystem::path& file, const json& value) const;

    // Reads, changes and writes the file under its lock (storage/json_file.h: update_json_file).
    Result<json> update(const std::filesystem::path& file,
                        const std::function<Result<json>(std::optional<json> current)>& change) const;

    // The file's bytes, at most max_json_file_bytes; nothing when it is missing, unreadable,
    // larger, or reached through a link of the folder (read's rule).
    std::optional<std::string> read_text(const std::filesystem::path& file,
                                         platform::FinalLink final_link = platform::FinalLink::Follow) const;

    // Removes the entry at `path`: a file, a link (as a link, never what it reaches) or a folder
    // with everything in it; through the gate, under the lock of `lock_of` (the entry's own unless
    // said: a caller that holds a file's lock already, an index's, names it, as no second file's
    // lock may be taken under it), on a way without links. Nothing at `path` is the system's error
    // ("No such file or directory (os error 2)").
    Status remove(const std::filesystem::path& path) const { return remove(path, path); }
    Status remove(const std::filesystem::path& path, const std::filesystem::path& lock_of) const;

    // As remove, for a file that a platform::HeldFile may hold (a take's copy in the making):
    // platform::remove_unless_held's answer, true when the file went, false when it is held or
    // the name stood for another file by then; through the gate, under the lock of `lock_of`, on
    // a way without links.
    Result<bool> remove_unless_held(const std::filesystem::path& file,
                                    const std::filesystem::path& lock_of) const;

    // The entries of `folder`, reached without a link; the system's error when it cannot be read.
    // A listing changes nothing: it passes neither the gate nor a lock.
    Result<std::vector<platform::FolderEntry>> list(const std::filesystem::path& folder) const;

    // Gives `from` the name `to` unless something has that name already (platform::rename_if_free:
    // false then, and nothing changes); through the gate, under `from`'s lock, neither reached
    // through a link.
    Result<bool> rename(const std::filesystem::path& from, const std::filesystem::path& to) const;

    // Gives `from` the name `to` in one step, replacing a file or link there (platform::rename_path;
    // the system's error and nothing changed otherwise); through the gate, under the lock of
    // `lock_of` (a caller holding an index's lock names it), neither reached through a link.
    Status replace(const std::filesystem::path& from, const std::filesystem::path& to,
                   const std::filesystem::path& lock_of) const;

    // An error (data_folder_link_text) when `path` lies outside the folder, when a link stands at
    // it or at a folder between the data folder and it, or when that cannot be told; no error for
    // the folder itself, or for a path whose way ends early at a missing entry. With a relative
    // folder (no home) there is nothing to judge, and no error.
    Status refuse_links(const std::filesystem::path& path) const;

    // The file's lock, which this process's threads and every other process honour
    // (storage/file_lock.h), waited for at most the lock wait.
    Result<FileLockHold> hold_lock(const std::filesystem::path& file) const;

    // Runs `change` while holding the file's lock and answers what it answers, or the error of a
    // lock that could not be taken (then `change` does not run).
    template <typename Change>
    auto with_lock(const std::filesystem::path& file, Change&& change) const -> decltype(change()) {
        return with_file_lock(root_, file, lock_wait_, std::forward<Change>(change));
    }

    // Discards every temporary that a write cut short left directly inside `folder`, unless a
    // write in progress still holds it (none inside a folder reached through a link).
    void discard_temporaries(const std::filesystem::path& folder) const;

    // Discards one such temporary (storage/json_file.h: discard_json_temporary), unless it lies
    // outside the folder or is reached through a link.
    void discard_temporary(const std::filesystem::path& temporary) const;

    std::chrono::milliseconds lock_wait() const { return lock_wait_; }

private:
    // What remove and remove_unless_held refuse before anything is taken: an entry that is not
    // strictly inside the folder, a link on the way to it, or no home.
    Status refuse_entry(const std::filesystem::path& path) const;

    std::filesystem::path root_;
    std::optional<std::filesystem::path> log_file_;  // the made folders' record lies beside it
    std::shared_ptr<WriteGate> writes_;
    std::chrono::milliseconds lock_wait_;
};

// The rule above for a folder `data` and a path, for the storage layer's own steps (the lock
// file, the writes). The subsystems use DataFolder::refuse_links.
Status refuse_data_folder_links(const std::filesystem::path& data, const std::filesystem::path& path);

}  // namespace tavrine::storage
