#pragma once
// Jobs run one at a time, in the order they were given, on workers of a blocking pool: the order
// a single thread would give them, without holding that thread. No worker is kept while the lane
// has nothing to do, nor while a hold keeps it (hold): the lane then only waits for its release.
//
// Thread-safety: every member may be called from any thread. A job must not throw. The lane's
// state lives as long as its last job and its last release, so a lane may be destroyed while jobs
// are queued or held; they still run, in order.

#include <deque>
#include <functional>
#include <memory>

#include "core/blocking_pool.h"
#include "core/thread_safety.h"

namespace tavrine {

class SerialLane {
public:
    // Lets a held lane go on to its next job. Callable from any thread; a second call does nothing.
    using Release = std::function<void()>;

    explicit SerialLane(BlockingPool& pool);

    // Runs `job` on a worker once every job submitted before it has ended.
    void submit(std::function<void()> job);

    // Calls `start` once every job submitted before has ended: at once on this thread when none
    // is queued, running or held, else on the lane's worker in its turn. `start` should only hand
    // work on (to the pool), since the lane waits for it.
    void after_earlier(std::function<void()> start);

    // As after_earlier, with the lane's release: no later job runs until it is called, which may
    // be long after `start` returns (when work handed on has ended), and no worker waits
    // meanwhile. A release never called keeps the lane for good.
    void hold(std::function<void(Release)> start);

private:
    // One entry of the queue: a job given its turn's release, which it calls when the lane may go
    // on (at once, for a plain job).
    using Turn = std::function<void(Release)>;

    struct Shared {
        explicit Shared(BlockingPool& workers) : pool(workers) {}
        BlockingPool& pool;
        Mutex lock;
        std::deque<Turn> jobs GUARDED_BY(lock);
        // A job runs or is held, or a worker is on its way: only then may the queue hold any.
        bool busy GUARDED_BY(lock) = false;
    };

    // Runs one turn on this thread; answers true when it was released before it returned (the
    // caller goes on), false when its release will go on for it.
    static bool run_turn(const std::shared_ptr<Shared>& shared, Turn& turn);
    // Runs the queue's turns on this worker until it is empty or one is held.
    static void drain(const std::shared_ptr<Shared>& shared);
    // After a turn ended, off the turn's own thread: a worker for the rest of the queue, or idle.
    static void go_on(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace tavrine
