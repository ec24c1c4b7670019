#pragma once
// The record of the folders the program made on the computer: each folder that one of its
// creations made (not one that was there), one path a line, in made_folders_name beside the log.
// The removal from the computer reads it and takes away each recorded folder left empty, so a
// computer the program leaves looks as it found it: the data folder's `Documents/Ableton/User
// Library` on a computer without Live, `~/.local/share` and `~/.local/state` on a new account.
//
// Thread-safety: every function may be called from any thread and by several copies of the
// program at once: each addition is one append of whole lines, and two creations racing for one
// folder record it once, by the one whose mkdir made it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/folders.h"
#include "core/result.h"
#include "core/write_gate.h"
#include "storage/app_log.h"

namespace tavrine::storage {

// The record, in the log's folder (older versions recorded only the folders the log's first
// write made there, in the same lines, which still count).
inline constexpr std::string_view made_folders_name = "made-folders";
// A record longer than this is not the program's: nothing of it is read.
inline constexpr std::size_t max_made_folders_bytes = 64 * 1024;

// Adds `made` to the record beside `log_file`. The record's own folder, the log's, is made
// owner-only when it is missing, and the folders that making it made are recorded too. Nothing
// without a log file, or once `writes` has closed (a removal has begun: the record is deleted
// with the log's folder); a record that cannot be written is no caller's failure.
void record_made_folders(const std::optional<std::filesystem::path>& log_file, WriteGate& writes,
                         const std::vector<std::filesystem::path>& made);

// Makes `folder` and each missing folder above it (platform::create_folders_made) and records the
// ones this made. The creation's error, if any (the folders it made before failing stay
// unrecorded: an empty one is left).
Status create_recorded_folders(const std::filesystem::path& folder,
                               const std::optional<std::filesystem::path>& log_file, WriteGate& writes);
// The same for a run's folders: its log and its gate.
Status create_recorded_folders(const std::filesystem::path& folder, const Folders& folders);
// The same beside the run's log (a log that writes nothing records nothing).
Status create_recorded_folders(const std::filesystem::path& folder, const AppLog& log);

// The folders the record beside `log_file` lists, deepest first (a folder before every folder
// above it), each once; only absolute paths without "." or ".." count. Nothing without a record,
// or with one that is a link or larger than max_made_folders_bytes. Read before the log's folder
// is deleted.
std::vector<std::filesystem::path> recorded_made_folders(
    const std::optional<std::filesystem::path>& log_file);

}  // namespace tavrine::storage
