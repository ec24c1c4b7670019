#pragma once
// The one state object of the program: the assistant's agent and its counters. The shell creates
// it once at start-up and hands a reference to every command that names it; the assistant does
// all the work on it.
//
// Thread-safety: each field carries its own synchronisation; no lock covers the whole record.
// Lock order: `agent`, then `code_stamp`, then `token_sent_at`; the account's SESSION lock may be
// taken under them, never the other way round.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/thread_safety.h"

namespace tavrine::assistant {

// The running agent: its child process and the writer of its standard input.
struct AgentProcess;

struct Assistant {
    Assistant();
    ~Assistant();
    Assistant(const Assistant&) = delete;
    Assistant& operator=(const Assistant&) = delete;

    // Set by a sent message, cleared by the agent's "done", by the end of its output and by a stop.
    // Shared: the agent's reader threads keep their own references.
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    // Counts agent starts; a reader acts at the end of its stream only while it still holds its own.
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);

    std::mutex agent_lock ACQUIRED_BEFORE(code_stamp_lock);  // every write to the agent happens under it
    std::unique_ptr<AgentProcess> agent GUARDED_BY(agent_lock);

    std::mutex token_sent_at_lock;
    std::optional<std::chrono::steady_clock::time_point> token_sent_at GUARDED_BY(token_sent_at_lock);

    // Counts sent messages; the delayed stop compares it.
    std::atomic<std::uint64_t> turn{0};

    std::mutex code_stamp_lock ACQUIRED_BEFORE(token_sent_at_lock);
    // Latest modification time of the agent's program files when the running agent started.
    std::optional<std::filesystem::file_time_type> code_stamp GUARDED_BY(code_stamp_lock);
};

}  // namespace tavrine::assistant
