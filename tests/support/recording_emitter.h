#pragma once
// An EventEmitter that keeps what it was given, for tests.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/events.h"

namespace tavrine::test {

class RecordingEmitter : public EventEmitter {
public:
    void emit(const std::string& name, const nlohmann::json& payload) override {
        std::lock_guard guard(lock_);
        events_.emplace_back(name, payload);
    }
    std::vector<std::pair<std::string, nlohmann::json>> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }
    // The payloads of the events of this name, in order.
    std::vector<nlohmann::json> payloads(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (const auto& [event, payload] : events())
            if (event == name) found.push_back(payload);
        return found;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
};

}  // namespace tavrine::test
