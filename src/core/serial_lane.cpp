#include "core/serial_lane.h"

namespace tavrine {

SerialLane::SerialLane(BlockingPool& pool) : shared_(std::make_shared<Shared>(pool)) {}

void SerialLane::submit(std::function<void()> job) {
    {
        MutexLock hold(shared_->lock);
        shared_->jobs.push_back(std::move(job));
        if (shared_->draining) return;
        shared_->draining = true;
    }
    shared_->pool.submit([shared = shared_] { drain(shared); });
}

void SerialLane::after_earlier(std::function<void()> start) {
    {
        MutexLock hold(shared_->lock);
        if (shared_->draining) {
            shared_->jobs.push_back(std::move(start));
            return;
        }
    }
    start();
}

void SerialLane::drain(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        std::function<void()> job;
        {
            MutexLock hold(shared->lock);
            if (shared->jobs.empty()) {
                shared->draining = false;
                return;
            }
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        job();
    }
}

}  // namespace tavrine
