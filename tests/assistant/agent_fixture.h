#pragma once
// A machine for agent tests: an isolated home with a copy of the stand-in engine as the engine
// kit, the stand-in uv beside the test program, a scripted token source and clock, a short stop
// grace, the control file and log of the stand-in agent, and the events the page would get.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assistant/agent_options.h"
#include "assistant/assistant_state.h"
#include "core/json_text.h"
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

    // The page's Stop; the machine then lets the grace pass before it ends.
    void press_stop();

    std::vector<json> assistant_events() const { return events_.payloads("assistant"); }

    // Polls until the condition holds or the time is up; answers whether it held.
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits for an "assistant" event of that type; false when none came in time.
    bool wait_for_event(const std::string& type,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until the agents have read this many lines in all.
    bool wait_for_lines(size_t count) const;

    IsolatedHome home_;
    ScopedEnv env_;
    // Reader threads are detached and may outlive a test by a moment, so the emitter is never freed.
    RecordingEmitter& events_ = *new RecordingEmitter;

    // The token source: issues "token-1", "token-2"... unless token_error_ is set.
    int tokens_issued_ = 0;
    std::optional<std::string> token_error_;
    std::chrono::steady_clock::time_point clock_{std::chrono::hours(1000)};
    assistant::AgentOptions options_;
    assistant::Assistant assistant_;
    bool grace_pending_ = false;
};

}  // namespace tavrine::test
