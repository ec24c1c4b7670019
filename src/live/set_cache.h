#pragma once
// The open-set cache behind current_live_set, apart from the process-wide instance so that its
// timing can be tested with a clock of the test's own.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/thread_safety.h"

namespace tavrine::live {

class LiveSetCache {
public:
    using Clock = std::chrono::steady_clock;
    using Lookup = std::function<std::optional<std::filesystem::path>()>;
    using Now = std::function<Clock::time_point()>;

    explicit LiveSetCache(Now now = Clock::now) : now_(std::move(now)) {}

    // The stored result while its lookup finished 2 whole seconds ago or less; otherwise runs
    // `lookup` without holding the lock and stores its result with the instant it finished,
    // replacing whatever a concurrent caller stored meanwhile.
    std::optional<std::filesystem::path> get(const Lookup& lookup);

private:
    struct Entry {
        Clock::time_point finished_at;
        std::optional<std::filesystem::path> live_set;  // an absent set is a valid entry too
    };

    const Now now_;
    Mutex mutex_;  // a leaf lock, never held while Live is asked
    std::optional<Entry> entry_ GUARDED_BY(mutex_);
};

}  // namespace tavrine::live
