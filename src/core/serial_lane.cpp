/*
 * Serialises jobs over a shared pool. Every entry point queues a turn under the lock. Whichever
 * caller turns busy from false to true must start the lane, either by submitting drain or by
 * running the turn on its own thread. A turn still held when it returns leaves the duty of going
 * on to its release, which starts a fresh drain through go_on.
 */
#include "core/serial_lane.h"

#include <atomic>

namespace tavrine {

namespace {

// Where one turn stands. Its release and the thread that ran it meet here: the second of the two
// to come goes on to the next turn.
enum class TurnState { Running, Released, Parked };

}  // namespace

SerialLane::SerialLane(BlockingPool& pool) : shared_(std::make_shared<Shared>(pool)) {}

void SerialLane::submit(std::function<void()> job) {
    {
        MutexLock hold(shared_->lock);
        shared_->jobs.push_back([job = std::move(job)](const Release& release) {
            job();
            release();
        });
        // A worker or a held turn already owns the lane and will take this job from the queue.
        if (shared_->busy) return;
        shared_->busy = true;
    }
    // Submitted outside the lock. The copied pointer keeps Shared alive after the lane itself is
    // destroyed.
    shared_->pool.submit([shared = shared_] { drain(shared); });
}

void SerialLane::after_earlier(std::function<void()> start) {
    hold([start = std::move(start)](const Release& release) {
        start();
        release();
    });
}

void SerialLane::hold(std::function<void(Release)> start) {
    {
        MutexLock hold(shared_->lock);
        if (shared_->busy) {
            shared_->jobs.push_back(std::move(start));
            return;
        }
        shared_->busy = true;
    }
    Turn turn = std::move(start);
    if (run_turn(shared_, turn)) go_on(shared_);
}

bool SerialLane::run_turn(const std::shared_ptr<Shared>& shared, Turn& turn) {
    // If the release comes first, it leaves Released; the runner's exchange then fails and the
    // runner goes on itself. If the turn returns first, it leaves Parked, and the later release
    // calls go_on instead.
    auto state = std::make_shared<std::atomic<TurnState>>(TurnState::Running);
    turn([shared, state] {
        TurnState seen = TurnState::Running;
        if (state->compare_exchange_strong(seen, TurnState::Released)) return;  // its runner goes on
        if (seen == TurnState::Parked && state->compare_exchange_strong(seen, TurnState::Released))
            go_on(shared);
    });
    TurnState seen = TurnState::Running;
    return !state->compare_exchange_strong(seen, TurnState::Parked);
}

void SerialLane::drain(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        Turn turn;
        {
            MutexLock hold(shared->lock);
            if (shared->jobs.empty()) {
                shared->busy = false;
                return;
            }
            turn = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        // Held: the worker stops with busy still set, and the release's go_on later starts a new
        // drain.
        if (!run_turn(shared, turn)) return;
    }
}

void SerialLane::go_on(const std::shared_ptr<Shared>& shared) {
    {
        MutexLock hold(shared->lock);
        if (shared->jobs.empty()) {
            shared->busy = false;
            return;
        }
    }
    shared->pool.submit([shared] { drain(shared); });
}

}  // namespace tavrine
