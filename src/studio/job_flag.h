#pragma once
// The busy flag of a long single-run job (INDEXING, SCANNING): claimed and released under its
// lock, never held while the job runs.

#include <functional>

#include "core/json_fwd.h"
#include "core/result.h"
#include "core/thread_safety.h"

namespace tavrine::studio {

class JobFlag {
public:
    // True when the flag was free and is now this caller's; tested and set under one hold, so two
    // callers at once cannot both get it.
    bool claim();
    void release();
    bool busy();

private:
    Mutex lock_;
    bool busy_ GUARDED_BY(lock_) = false;
};

// Runs `work` when the flag can be claimed, else answers `busy_sentence` at once. The flag is
// released however the work ends, an exception included.
Result<json> run_alone(JobFlag& flag, const char* busy_sentence, const std::function<Result<json>()>& work);

}  // namespace tavrine::studio
