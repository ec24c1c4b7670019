/*
 * Claims a job's busy flag in this process and, when the data folder can hold it, through a lock
 * file other processes see; run_alone keeps the flag claimed only for the work's duration.
 */
#include "studio/job_flag.h"

#include "core/json_text.h"
#include "platform/files.h"

namespace tavrine::studio {

bool JobFlag::claim(const storage::DataFolder& data) {
    MutexLock hold(lock_);
    if (busy_) return false;
    const std::filesystem::path& root = data.root();
    if (root.is_absolute() && data.create_recorded_folders(root).ok()) {
        auto locked = platform::lock_path(root / lock_file_name_, platform::LockWait::No);
        // A lock another process holds refuses the claim; a lock that could not be taken at all
        // falls through, so only this process's flag is claimed.
        if (locked.ok() && !locked.value()) return false;
        if (locked.ok()) held_ = std::move(locked).value();
    }
    busy_ = true;
    return true;
}

void JobFlag::release() {
    MutexLock hold(lock_);
    held_.reset();
    busy_ = false;
}

bool JobFlag::busy() {
    MutexLock hold(lock_);
    return busy_;
}

Result<json> run_alone(JobFlag& flag, const storage::DataFolder& data, const char* busy_sentence,
                       const std::function<Result<json>()>& work) {
    if (!flag.claim(data)) return error(busy_sentence);
    struct Release {
        JobFlag& flag;
        ~Release() { flag.release(); }
    } release{flag};
    return work();
}

}  // namespace tavrine::studio
