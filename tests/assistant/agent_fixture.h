#pragma once
// A machine for agent tests: an isolated home with a copy of the stand-in engine as the engine
// kit, the stand-in uv beside the test program, a scripted token source and clock, a short stop
// grace, the control file and log of the stand-in agent, and the events the page would get.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assistant/agent_options.h"
#include "assistant/assistant_state.h"
#include "core/json_text.h"
#include "support/eventually.h"
#include "support/recording_emitter.h"
#include "support/temp_env.h"

namespace tavrine::test {

class AgentMachine : public ::testing::Test {
protected:
    AgentMachine();
    ~AgentMachine() override;

    std::filesystem::path kit() const { return home_.home() / "kit"; }
    std::filesystem::path agent_file() const { return kit() / "tavrine" / "assistant" / "agent.py"; }

    // Replaces the stand-in agent's control file (read by the agent for every message).
    void control(const json& settings) const;

    // The stand-in uv's argument lists, in order.
    std::vector<std::vector<std::string>> uv_calls() const;
    // The stand-in agent's log entries of one kind ("start", "line", "grandchild"), in order.
    std::vector<json> agent_log(const std::string& event) const;
    // The raw lines the agents read, in order.
    std::vector<std::string> agent_lines() const;

    // The page's Stop. When it leaves a grace running (a busy agent that took the stop message),
    // answers once the grace thread waits in the machine's sleeper, which holds it until
    // end_grace(); false when no grace thread came.
    bool press_stop();
    // Lets every held grace pass and waits until their threads have ended (so whatever they
    // were to do is done); false when one did not end in time. The machine does this when it ends.
    bool end_grace();

    std::vector<json> assistant_events() const { return events_.payloads("assistant"); }

    // Waits for an "assistant" event of that type; false when none came in time.
    bool wait_for_event(const std::string& type, std::chrono::milliseconds timeout = condition_limit) const;
    // Waits until the agents have read this many lines in all.
    bool wait_for_lines(size_t count) const;

    IsolatedHome home_;
    ScopedEnv env_;
    // The agent's reader threads emit into it until they end; the machine waits for them.
    RecordingEmitter events_;

    // The token source: issues "token-1", "token-2"... unless token_error_ is set.
    int tokens_issued_ = 0;
    std::optional<std::string> token_error_;
    std::chrono::steady_clock::time_point clock_{std::chrono::hours(1000)};
    // The stop's sleeper: every grace thread waits here until end_grace().
    struct HeldGrace {
        std::mutex lock;
        std::condition_variable changed;
        int entered = 0;
        int ended = 0;
        bool released = false;
        std::vector<std::chrono::steady_clock::duration> asked;
    };
    std::shared_ptr<HeldGrace> grace_ = std::make_shared<HeldGrace>();
    assistant::AgentOptions options_;
    assistant::Assistant assistant_;
};

}  // namespace tavrine::test
