#include "storage/app_log.h"

#include "core/thread_safety.h"
#include "platform/files.h"

namespace tavrine::storage {

void write_app_log(const Folders& folders, std::string_view tag, std::string_view message) {
    const std::optional<std::filesystem::path>& log_file = folders.log_file;
    if (!log_file) return;
    // Redacted before the lock is taken: the lock is held only for what must be in order.
    const auto line = app_log_line(tag, message);
    if (!line) return;
    const std::filesystem::path& path = *log_file;

    // Held to the end of the append: a removal that begins meanwhile deletes the log after it.
    auto passage = folders.writes->enter();
    if (!passage.ok()) return;

    // APP_LOG_LOCK: owned by the log, held from the rotation to the end of the append. The last
    // lock in every order: any other may be held when it is taken, and none is taken under it.
    static auto* APP_LOG_LOCK = new Mutex;
    MutexLock hold(*APP_LOG_LOCK);
    // The time is read under the lock, so the entries stand in the order of their times.
    const std::string entry = app_log_entry(*line, std::chrono::system_clock::now());

    if (auto size = platform::file_size(path); size.ok() && *size > app_log_rotate_above) {
        auto previous = path;
        previous += ".1";
        (void)platform::rename_path(path, previous);
    }
    (void)platform::append_private(path, entry);  // a log that cannot be written is no one's failure
}

}  // namespace tavrine::storage
