#pragma once
// The run's data folder (core/folders.h: Live's User Library, folder "Tavrine"), and everything
// the program does to the files in it. It is made once, where the services are built, from the
// run's folders, and handed to each subsystem in its options; a subsystem builds only the names
// of its files (chats/<id>.json, a project's snapshot folder) from root(), and reads, writes,
// updates, locks and sweeps them through it. So no function takes the folder as a loose path, and
// a subsystem cannot be given one folder for its reads and another for its writes and locks.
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
// where it lives.
//
// Thread-safety: every member may be called from any thread. The locks and their order are
// storage/file_lock.h's; the gate's is core/write_gate.h's.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/folders.h"
#include "core/json_text.h"
#include "core/result.h"
#include "core/write_gate.h"
#include "platform/files.h"
#include "storage/file_lock.h"

namespace tavrine::storage {

// What a refused write, removal or listing answers, naming the link.
std::string data_folder_link_text(const std::filesystem::path& link);

class DataFolder {
public:
    // The run's data folder (folders.data) and its write gate (folders.writes).
    explicit DataFolder(const Folders& folders);

    // The folder itself. Relative only when the home folder is unknown: then every write is
    // refused with no_home_folder_text and nothing is created.
    const std::filesystem::path& root() const { return root_; }

    // The run's write gate: closed once a removal from the computer has begun. The writes below
    // pass it themselves; work that changes the folder otherwise (a copy, a removal) enters it.
    WriteGate& writes() const { return *writes_; }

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

    // An error (data_folder_link_text) when a link stands at `path` or at a folder between the
    // data folder and it, or when that cannot be told; no error for a path outside the folder or
    // one whose way ends early at a missing entry.
    Status refuse_links(const std::filesystem::path& path) const;

    // The file's lock, which this process's threads and every other process honour
    // (storage/file_lock.h).
    Result<FileLockHold> hold_lock(const std::filesystem::path& file) const;

    // Runs `change` while holding the file's lock and answers what it answers, or the error of a
    // lock that could not be taken (then `change` does not run).
    template <typename Change>
    auto with_lock(const std::filesystem::path& file, Change&& change) const -> decltype(change()) {
        return with_file_lock(root_, file, std::forward<Change>(change));
    }

    // Discards every temporary that a write cut short left directly inside `folder`, unless a
    // write in progress still holds it (none inside a folder reached through a link).
    void discard_temporaries(const std::filesystem::path& folder) const;

private:
    std::filesystem::path root_;
    std::shared_ptr<WriteGate> writes_;
};

// The rule above for a folder `data` and a path, for the storage layer's own steps (the lock
// file, the writes). The subsystems use DataFolder::refuse_links.
Status refuse_data_folder_links(const std::filesystem::path& data, const std::filesystem::path& path);

}  // namespace tavrine::storage
