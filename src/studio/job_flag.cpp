#include "studio/job_flag.h"

#include "core/json_text.h"

namespace tavrine::studio {

bool JobFlag::claim() {
    MutexLock hold(lock_);
    if (busy_) return false;
    busy_ = true;
    return true;
}

void JobFlag::release() {
    MutexLock hold(lock_);
    busy_ = false;
}

bool JobFlag::busy() {
    MutexLock hold(lock_);
    return busy_;
}

Result<json> run_alone(JobFlag& flag, const char* busy_sentence, const std::function<Result<json>()>& work) {
    if (!flag.claim()) return error(busy_sentence);
    struct Release {
        JobFlag& flag;
        ~Release() { flag.release(); }
    } release{flag};
    return work();
}

}  // namespace tavrine::studio
