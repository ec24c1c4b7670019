#pragma once
// One lock per file of the data folder, honoured by every thread of the process and by every
// other process that uses the same data folder. Writers of one JSON file take it so that no write
// slips into another's read-modify-write, and read-modify-write callers take it around the whole
// change so that overlapping changes lose nothing, whichever process makes them.
//
// No wait is without end: a holder in another copy that is stopped, or hung in the kernel, would
// otherwise hold every later write of the file, and every command queued behind it. A lock not
// had within the data folder's wait (DataFolder, default_lock_wait; a setting a test shortens)
// answers file_held_text, and nothing is changed.
//
// Within the process each file has a recursive mutex: a caller holding a file's lock may take it
// again (update_json_file and the snapshot index changes write under the lock they hold). The
// outermost holder also locks the file's byte of the lock file ".files.lock" in the data folder
// (platform::lock_byte), which other processes wait on as this one's threads wait on the mutex.
// One lock file for every data file keeps lock files out of the folders the program lists
// (chats/, threads/, each snapshot project) and never leaves one behind a removed file. A file's
// byte is a 62-bit hash of its path inside the data folder, so two processes that reach the
// folder by different ways still meet on it; two files that share a byte only wait on each other.
// A path that is not inside the data folder is refused with data_folder_link_text (no lock file is
// ever made outside it); a data folder that is relative (no home folder, where every write is
// refused anyway) gets the mutex alone.
//
// The locks are std::recursive_mutex, not tavrine::Mutex, and so outside the thread analysis, for
// two reasons the analysis cannot get past: it knows a lock by the expression that names it, while
// a file's lock is found at run time from a path (two holds of one file are two unrelated locks to
// it, one hold's name for two files the same lock); and the clang it runs on has no lock its holder
// may take again. The rules below are kept by hand.
// Lock order: a file lock is taken after every lock of the subsystems that use it. While one is
// held, no other file's lock is taken (two files may share a byte of the lock file, so a second
// file could wait on the first's own hold), and no lock but FILE_LOCKS and APP_LOG_LOCK.
//
// Thread-safety: every function may be called from any thread; a FileLockHold belongs to the
// thread that took it and is released on that thread.

#include <chrono>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "platform/process_lock.h"

namespace tavrine::storage {

// The lock file's name in the data folder.
inline constexpr std::string_view file_locks_name = ".files.lock";

// The byte of the lock file that no file's lock takes: the data folder's own gate
// (DataFolder::enter), which every change holds beside other changes and a removal from the
// computer holds alone.
inline constexpr std::uint64_t gate_lock_byte = platform::lock_byte_limit - 1;

// What a change answers when another copy of the program held the file for the whole wait.
inline constexpr std::string_view file_held_text =
    "Another copy of Tavrine Studio is holding this file and has not let it go, so nothing was changed. "
    "Try again in a moment, or close the other copy of Tavrine Studio.";

// One file's lock within the process, and what its holder holds of the lock file.
struct FileLockState;

// A held file lock, released when it goes.
class [[nodiscard]] FileLockHold {
public:
    explicit FileLockHold(FileLockState& state) : state_(&state) {}
    ~FileLockHold();
    FileLockHold(FileLockHold&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    FileLockHold& operator=(FileLockHold&&) = delete;
    FileLockHold(const FileLockHold&) = delete;
    FileLockHold& operator=(const FileLockHold&) = delete;

private:
    FileLockState* state_;
};

// Waits at most `wait` for the lock of `path`, a file of the data folder `data` (the run's
// Folders::data). The error is file_held_text when the wait ran out; data_folder_link_text for a
// path outside the data folder or a link in the lock file's place; else the system's text of the
// lock file's making or locking. Nothing is held then.
Result<FileLockHold> hold_file_lock(const std::filesystem::path& data, const std::filesystem::path& path,
                                    std::chrono::milliseconds wait);

// Runs `change` while holding the file's lock and answers what it answers, or the error of a lock
// that could not be taken (then `change` does not run).
template <typename Change>
auto with_file_lock(const std::filesystem::path& data, const std::filesystem::path& path,
                    std::chrono::milliseconds wait, Change&& change) -> decltype(change()) {
    auto hold = hold_file_lock(data, path, wait);
    if (!hold.ok()) return std::move(hold).take_error();
    return change();
}

}  // namespace tavrine::storage
