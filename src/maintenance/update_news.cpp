#include "maintenance/update_news.h"

namespace tavrine::maintenance {

json UpdateNews::latest() const {
    MutexLock guard(lock_);
    return latest_.value_or(json(nullptr));
}

void UpdateNews::pass_on(EventEmitter& events, const std::string& name, const json& payload) {
    // Emitting only queues the event; under the lock, no later news can leave before it.
    MutexLock guard(lock_);
    latest_ = json{{"event", name}, {"payload", payload}};
    events.emit(name, payload);
}

void UpdateNewsEmitter::emit(const std::string& name, const json& payload) {
    news_.pass_on(events_, name, payload);
}

}  // namespace tavrine::maintenance
