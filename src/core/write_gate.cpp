#include "core/write_gate.h"

#include <utility>

namespace tavrine {

WriteGate::Passage::Passage(Passage&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}

WriteGate::Passage::~Passage() {
    if (gate_) gate_->leave();
}

Result<WriteGate::Passage> WriteGate::enter() {
    MutexLock hold(lock_);
    if (closed_) return error(std::string(removal_begun_text));
    ++inside_;
    return Passage(this);
}

void WriteGate::leave() {
    MutexLock hold(lock_);
    if (--inside_ == 0) left_.notify_all();
}

void WriteGate::close() {
    MutexLock hold(lock_);
    closed_ = true;
    left_.wait(hold, [this]() REQUIRES(lock_) { return inside_ == 0; });
}

bool WriteGate::closed() {
    MutexLock hold(lock_);
    return closed_;
}

}  // namespace tavrine
