#include "storage/app_log.h"

#include "core/thread_safety.h"
#include "platform/files.h"

namespace tavrine::storage {

void write_app_log(std::string_view tag, std::string_view message) {
    auto entry = app_log_entry(tag, message, std::chrono::system_clock::now());
    if (!entry) return;
    auto path = log_file_path();
    if (!path) return;

    // APP_LOG_LOCK: owned by the log, held from the rotation to the end of the append. The last
    // lock in every order: any other may be held when it is taken, and none is taken under it.
    static auto* APP_LOG_LOCK = new Mutex;
    MutexLock hold(*APP_LOG_LOCK);

    if (auto size = platform::file_size(*path); size.ok() && *size > app_log_rotate_above) {
        auto previous = *path;
        previous += ".1";
        (void)platform::rename_path(*path, previous);
    }
    (void)platform::append_private(*path, *entry);  // a log that cannot be written is no one's failure
}

}  // namespace tavrine::storage
