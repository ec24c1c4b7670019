#pragma once
// Events to the page leave through one emitter. The window, the headless host and tests each
// provide one; subsystems only ever see this interface.
//
// Thread-safety: emit may be called from any thread. It queues the event and returns at once,
// never waiting for the receiver; events reach the receiver in the order they were emitted.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavrine {

class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    virtual void emit(const std::string& name, const nlohmann::json& payload) = 0;
};

}  // namespace tavrine
