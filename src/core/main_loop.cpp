/*
 * post queues work under the mutex, run takes it out in order, and quit sets a flag that run heeds
 * only once the queue is empty.
 */
#include "core/main_loop.h"

namespace tavrine {

void MainLoop::post(std::function<void()> work) {
    {
        MutexLock hold(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void MainLoop::run() {
    MutexLock hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this]() REQUIRES(mutex_) { return quitting_ || !queue_.empty(); });
        if (queue_.empty()) return;
        auto work = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while the work runs, so it may post more.
        hold.unlock();
        work();
        hold.lock();
    }
}

void MainLoop::quit() {
    {
        MutexLock hold(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
}

}  // namespace tavrine
