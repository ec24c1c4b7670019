/*
 * Counts the writes under way under one mutex and lets close wait until that count reaches zero;
 * once closed, the gate never reopens. Each Passage stands for one entry, and its destructor calls
 * leave. leave lowers the count, drops the passage's stop if it has one, and wakes closers at
 * zero. Stoppable entries register their callback under a fresh nonzero id, so an id of 0 means no
 * stop.
 */
#include "core/write_gate.h"

#include <utility>
#include <vector>

namespace tavrine {

WriteGate::Passage::Passage(Passage&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), stop_id_(std::exchange(other.stop_id_, 0)) {}

WriteGate::Passage::~Passage() {
    if (gate_) gate_->leave(stop_id_);
}

Result<WriteGate::Passage> WriteGate::enter() {
    MutexLock hold(lock_);
    if (closed_) return error(std::string(removal_begun_text), ErrorKind::RemovalBegun);
    ++inside_;
    return Passage(this, 0);
}

Result<WriteGate::Passage> WriteGate::enter_stoppable(std::function<void()> stop) {
    MutexLock hold(lock_);
    if (closed_) return error(std::string(removal_begun_text), ErrorKind::RemovalBegun);
    ++inside_;
    const std::uint64_t id = ++last_stop_id_;
    stops_.emplace(id, std::move(stop));
    return Passage(this, id);
}

void WriteGate::leave(std::uint64_t stop_id) {
    MutexLock hold(lock_);
    if (stop_id != 0) stops_.erase(stop_id);
    if (--inside_ == 0) left_.notify_all();
}

void WriteGate::close() {
    close_without_waiting();
    MutexLock hold(lock_);
    // The stops ran first in close_without_waiting, so stopped work can end and leave while this
    // waits.
    left_.wait(hold, [this]() REQUIRES(lock_) { return inside_ == 0; });
}

void WriteGate::close_without_waiting() {
    std::vector<std::function<void()>> stops;
    {
        MutexLock hold(lock_);
        closed_ = true;
        for (const auto& entry : stops_) stops.push_back(entry.second);
    }
    // Outside the lock: a stop may take locks of its own, and its work leaves the gate meanwhile.
    for (const auto& stop : stops) stop();
}

bool WriteGate::closed() {
    MutexLock hold(lock_);
    return closed_;
}

}  // namespace tavrine
