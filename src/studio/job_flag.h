#pragma once
// The busy flag of a long single-run job (INDEXING, SCANNING): claimed and released under its
// lock, never held while the job runs. The flag holds across processes too: while it is claimed,
// its lock file in the data folder is locked (platform/process_lock.h), so a second copy of the
// program (or one restarted after a kill) cannot start the same job beside it.

#include <filesystem>
#include <functional>
#include <optional>

#include "core/json_fwd.h"
#include "core/result.h"
#include "core/thread_safety.h"
#include "platform/process_lock.h"
#include "storage/data_folder.h"

namespace tavrine::studio {

class JobFlag {
public:
    // `lock_file_name`: the lock file's name in the data folder that each claim names.
    explicit JobFlag(const char* lock_file_name) : lock_file_name_(lock_file_name) {}

    // True when the flag was free here and in every other process that uses the data folder
    // `data` (the run's) and is now this caller's; tested and set under one hold,
    // so two callers at once cannot both get it. A data folder that cannot hold the lock file
    // (relative when the home folder is unknown, a file system without locks) leaves only this
    // process's flag.
    bool claim(const storage::DataFolder& data);
    void release();
    bool busy();

private:
    const char* const lock_file_name_;
    Mutex lock_;
    bool busy_ GUARDED_BY(lock_) = false;
    std::optional<platform::ProcessLock> held_ GUARDED_BY(lock_);
};

// Runs `work` when the flag can be claimed in the data folder `data`, else answers `busy_sentence`
// at once. The flag is released however the work ends, an exception included.
Result<json> run_alone(JobFlag& flag, const storage::DataFolder& data, const char* busy_sentence,
                       const std::function<Result<json>()>& work);

}  // namespace tavrine::studio
