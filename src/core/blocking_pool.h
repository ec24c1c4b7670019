#pragma once
// The pool that runs blocking work (files, child processes, Live, the backend).
//
// It grows when jobs wait: a job that finds no idle worker gets a new thread, so a job that
// sleeps for hours or indexes for minutes never delays the next one. Idle workers end after a
// while. Thread-safety: submit may be called from any thread.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

#include "core/thread_safety.h"

namespace tavrine {

class BlockingPool {
public:
    struct Options {
        // Most threads alive at once; past it, jobs queue for the next free worker.
        std::size_t max_threads = 512;
        // How long an idle worker waits for a job before it ends.
        std::chrono::milliseconds keep_alive = std::chrono::seconds(10);
    };

    BlockingPool() : BlockingPool(Options{}) {}
    explicit BlockingPool(Options options);
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    // Lets queued jobs finish, then waits for every worker to end. The shared pool is never
    // destroyed: it lives as long as the process.
    ~BlockingPool();

    void submit(std::function<void()> job);

    // The process's shared pool.
    static BlockingPool& shared();

private:
    void worker_loop() EXCLUDES(mutex_);

    const Options options_;
    Mutex mutex_;
    ConditionVariable wake_;
    ConditionVariable all_ended_;
    std::deque<std::function<void()>> jobs_ GUARDED_BY(mutex_);
    std::size_t threads_ GUARDED_BY(mutex_) = 0;
    std::size_t idle_ GUARDED_BY(mutex_) = 0;
    bool stopping_ GUARDED_BY(mutex_) = false;
};

}  // namespace tavrine
