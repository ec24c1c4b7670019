#include "live/set_cache.h"

namespace tavrine::live {

std::optional<std::filesystem::path> LiveSetCache::get(const Lookup& lookup) {
    {
        MutexLock lock(mutex_);
        if (entry_) {
            auto age = std::chrono::duration_cast<std::chrono::seconds>(now_() - entry_->finished_at);
            if (age.count() <= 2) return entry_->live_set;
        }
    }
    auto found = lookup();
    auto finished_at = now_();
    MutexLock lock(mutex_);
    entry_ = Entry{finished_at, found};
    return found;
}

}  // namespace tavrine::live
