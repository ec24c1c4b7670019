/*
 * Runs submitted jobs on detached threads sharing one queue guarded by a mutex. submit queues the
 * job and either wakes a waiting worker or starts a new one. Each worker drains the queue and ends
 * after keep_alive without work or on stop. The destructor waits on all_ended_ until the thread
 * count is zero.
 */
#include "core/blocking_pool.h"

#include <thread>

#include "core/thread_guard.h"

namespace tavrine {

BlockingPool::BlockingPool(Options options) : options_(options) {}

BlockingPool::~BlockingPool() {
    MutexLock hold(mutex_);
    stopping_ = true;
    wake_.notify_all();
    all_ended_.wait(hold, [this]() REQUIRES(mutex_) { return threads_ == 0; });
}

BlockingPool& BlockingPool::shared() {
    // Never destroyed: detached workers may still hold it while the process ends.
    static auto* pool = new BlockingPool();
    return *pool;
}

void BlockingPool::submit(std::function<void()> job) {
    MutexLock hold(mutex_);
    jobs_.push_back(std::move(job));
    // When the idle workers cover all queued jobs, or the cap is reached, a wake is enough. With 1
    // idle worker, 2 queued jobs and room below the cap, a new thread starts.
    if (idle_ >= jobs_.size() || threads_ >= options_.max_threads) {
        wake_.notify_one();
        return;
    }
    ++threads_;
    hold.unlock();
    std::thread([this] { worker_loop(); }).detach();
}

void BlockingPool::worker_loop() {
    MutexLock hold(mutex_);
    for (;;) {
        if (jobs_.empty()) {
            ++idle_;
            bool woken = wake_.wait_for(hold, options_.keep_alive,
                                        [this]() REQUIRES(mutex_) { return stopping_ || !jobs_.empty(); });
            --idle_;
            // On stop, a worker with jobs left still runs them; it ends only when it timed out or
            // the queue is empty.
            if (!woken || jobs_.empty()) {
                if (--threads_ == 0) all_ended_.notify_all();
                return;
            }
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        hold.unlock();
        // A job that throws ends itself, not its worker or the program.
        run_guarded("worker", job);
        hold.lock();
    }
}

}  // namespace tavrine
