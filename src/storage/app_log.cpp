#include "storage/app_log.h"

#include "core/thread_safety.h"
#include "platform/files.h"
#include "platform/process_lock.h"
#include "storage/made_folders.h"

namespace tavrine::storage {

namespace {

bool rotation_due(const std::filesystem::path& path) {
    auto size = platform::file_size(path);
    return size.ok() && *size > app_log_rotate_above;
}

std::filesystem::path with_ending(std::filesystem::path path, std::string_view ending) {
    path += ending;
    return path;
}

// Moves the log aside as "<log>.1", where it replaces the one before. Another copy of the program
// may find the same full log at the same moment: were both to rename, the second would move the
// first's fresh log over the full one, and the full one's lines would be lost. So the rename is
// made under a lock that every copy honours, a byte of "<log>.lock" beside the log, and only when
// the log is still full once that is held.
void rotate(const std::filesystem::path& path) {
    // Held to the rename. Where the lock file cannot be made (the folder is read-only) the log is
    // moved aside all the same: a log that grows without end is the greater harm.
    auto held = platform::lock_byte(with_ending(path, ".lock"), 0);
    if (held.ok() && !rotation_due(path)) return;
    (void)platform::rename_path(path, with_ending(path, ".1"));
}

// Makes the log's folder when it is missing, and records the folders that this made (the state
// folder above it among them on a new account) with the program's others.
void make_log_folder(const std::filesystem::path& log_file, WriteGate& writes) {
    if (!platform::is_folder(log_file.parent_path())) record_made_folders(log_file, writes, {});
}

}  // namespace

AppLog::AppLog(const Folders& folders)
    : file_(folders.log_file), writes_(folders.writes), lock_(std::make_shared<Mutex>()) {}

AppLog::AppLog() : writes_(std::make_shared<WriteGate>()), lock_(std::make_shared<Mutex>()) {}

void AppLog::write(std::string_view tag, std::string_view message) const {
    if (!file_) return;
    // Redacted before the lock is taken: the lock is held only for what must be in order.
    const auto line = app_log_line(tag, message);
    if (!line) return;
    const std::filesystem::path& path = *file_;

    // Held to the end of the append: a removal that begins meanwhile deletes the log after it.
    auto passage = writes_->enter();
    if (!passage.ok()) return;

    // APP_LOG_LOCK: owned by the log, held from the rotation to the end of the append. The last
    // lock in every order: any other may be held when it is taken, and none is taken under it
    // but the rotation's lock file, which other processes hold only for a rename.
    MutexLock hold(*lock_);
    // The time is read under the lock, so the entries stand in the order of their times.
    const std::string entry = app_log_entry(*line, std::chrono::system_clock::now());

    make_log_folder(path, *writes_);
    if (rotation_due(path)) rotate(path);
    (void)platform::append_private(path, entry);  // a log that cannot be written is no one's failure
}

}  // namespace tavrine::storage
