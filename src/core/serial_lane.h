#pragma once
// Jobs run one at a time, in the order they were given, on workers of a blocking pool: the order
// a single thread would give them, without holding that thread. No worker is kept while the lane
// has nothing to do.
//
// Thread-safety: every member may be called from any thread. A job must not throw. The lane's
// state lives as long as its last job, so a lane may be destroyed while jobs are queued; they
// still run, in order.

#include <deque>
#include <functional>
#include <memory>

#include "core/blocking_pool.h"
#include "core/thread_safety.h"

namespace tavrine {

class SerialLane {
public:
    explicit SerialLane(BlockingPool& pool);

    // Runs `job` on a worker once every job submitted before it has ended.
    void submit(std::function<void()> job);

    // Calls `start` once every job submitted before has ended: at once on this thread when none
    // is queued or running, else on the lane's worker in its turn. `start` should only hand work
    // on (to the pool), since the lane waits for it.
    void after_earlier(std::function<void()> start);

private:
    struct Shared {
        explicit Shared(BlockingPool& workers) : pool(workers) {}
        BlockingPool& pool;
        Mutex lock;
        std::deque<std::function<void()>> jobs GUARDED_BY(lock);
        // A worker runs the jobs; only then may the queue hold any.
        bool draining GUARDED_BY(lock) = false;
    };
    static void drain(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace tavrine
