#pragma once
// The update loop's latest news, kept for a page that was not listening yet when it was told.
// The loop tells the page at start, most often before the page's listeners stand, and then only
// every six hours: without this a producer would read "Checking for updates..." until then. The
// page asks for it (`update_state`) once its listeners stand.
//
// Thread-safety: any thread. News is kept and passed on under one lock, so what latest() answers
// is never older than the last update event that left.

#include <optional>
#include <string>

#include "core/events.h"
#include "core/json_text.h"
#include "core/thread_safety.h"

namespace tavrine::maintenance {

class UpdateNews {
public:
    // {"event": the name, "payload": its payload} of the last update event, null before the first.
    json latest() const;

private:
    friend class UpdateNewsEmitter;
    void pass_on(EventEmitter& events, const std::string& name, const json& payload);

    mutable Mutex lock_;
    std::optional<json> latest_ GUARDED_BY(lock_);
};

// The update loop's emitter: passes each event on to `events` and keeps it as the latest news.
// Both must outlive it.
class UpdateNewsEmitter final : public EventEmitter {
public:
    UpdateNewsEmitter(UpdateNews& news, EventEmitter& events) : news_(news), events_(events) {}
    void emit(const std::string& name, const json& payload) override;

private:
    UpdateNews& news_;
    EventEmitter& events_;
};

}  // namespace tavrine::maintenance
