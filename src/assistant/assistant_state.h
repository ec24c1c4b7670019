#pragma once
// The one state object of the program: the assistant's agent and its counters. The shell creates
// it once at start-up and hands a reference to every command that names it; the assistant's
// commands (assistant.h) do all the work on it through the methods below.
//
// Thread-safety: every method may be called from any thread. The counters and the busy flag are
// atomics; the agent, the time its token was handed over and its code stamp each have their own
// lock, taken in the order agent, code_stamp, token_sent_at. An access token is asked for before
// any of them is taken, so a refresh that waits on the network holds up no stop and no undo; the
// account's SESSION lock may still be taken under them, never the other way round.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "assistant/agent_options.h"
#include "core/events.h"
#include "core/json_fwd.h"
#include "core/result.h"
#include "core/thread_safety.h"

namespace tavrine::assistant {

// The running agent: its child process and the writer of its standard input.
struct AgentProcess;

// What became of a message handed to send_to_agent without an error.
enum class Delivery {
    Written,
    // A stop or the end of the session came while the message waited for its access token: the
    // message was dropped, and no agent was started for it.
    Overtaken,
};

class Assistant {
public:
    Assistant();
    ~Assistant();
    Assistant(const Assistant&) = delete;
    Assistant& operator=(const Assistant&) = delete;

    // Set by a sent message, cleared by the agent's "done", by the end of its output and by a stop.
    bool busy() const { return busy_->load(); }
    void set_busy(bool busy) { busy_->store(busy); }
    // Counts sent messages; the delayed stop compares the count. Answers the new count.
    std::uint64_t count_turn() { return turn_.fetch_add(1) + 1; }
    std::uint64_t turn() const { return turn_.load(); }
    // Counts agent starts; a reader acts at the end of its stream only while it still holds its own.
    std::uint64_t generation() const { return generation_->load(); }

    // The only way a message reaches the agent: starts the agent when none runs (and restarts it
    // for a "context" message when its program files changed), hands it a fresh access token when
    // the last one is older than options.token_max_age, then writes the message as one line.
    // The token is fetched first, with none of the agent's locks held, whenever it may be needed;
    // when a stop (ask_to_stop, stop_agent) comes meanwhile, the message is Overtaken: nothing is
    // started or written, whatever the fetch gave.
    // Errors: the access token's sentence, "Could not start the assistant: <system error>",
    // "no stdin", "no stdout", "no stderr", or the system's error text of a failed write.
    Result<Delivery> send_to_agent(EventEmitter& events, json message, const AgentOptions& options)
        EXCLUDES(agent_lock_, code_stamp_lock_, token_sent_at_lock_);
    // Writes one line to the agent in the slot while it runs: "no agent" when none runs, else the
    // write's own result. Never starts an agent.
    Status tell(std::string_view line) EXCLUDES(agent_lock_);
    // Counts as a stop for every message still waiting for its token, then writes `stop_line` to
    // any agent in the slot: "no agent" when the slot is empty, else the write's own result.
    Status ask_to_stop(std::string_view stop_line) EXCLUDES(agent_lock_);
    // Counts as a stop for every message still waiting for its token, takes the agent out of the
    // slot and ends its whole process tree (waiting for it), then clears `busy`, also when no
    // agent ran.
    void stop_agent() EXCLUDES(agent_lock_);

private:
    friend class AssistantTestPeer;

    // With `token` as the agent's key: counts the start in `generation`, starts the agent with its
    // two reader threads and stores it in the slot (releasing an exited predecessor without ending
    // anything), then marks the token handed over and takes the code stamp. On failure the slot,
    // token time and code stamp are as they were (`generation` stays counted).
    Status start_locked(EventEmitter& events, const AgentOptions& options, const std::string& token)
        REQUIRES(agent_lock_, code_stamp_lock_, token_sent_at_lock_);
    // Whether sending `message` now might need a fresh token: no agent runs, the last token
    // handed over is too old, or a "context" message may restart the agent. A guess made under
    // the locks and checked again once they are taken anew.
    bool token_may_be_needed(const json& message, const AgentOptions& options)
        EXCLUDES(agent_lock_, code_stamp_lock_, token_sent_at_lock_);
    bool token_stale_locked(const AgentOptions& options) REQUIRES(token_sent_at_lock_);

    // Shared: the agent's reader threads keep their own references.
    const std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<std::uint64_t>> generation_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::atomic<std::uint64_t> turn_{0};
    // Counts stops; a message compares it across its token fetch. Changed only under agent_lock_,
    // so a message that sees it unchanged under that lock comes before the next stop.
    std::atomic<std::uint64_t> stops_{0};

    Mutex agent_lock_ ACQUIRED_BEFORE(code_stamp_lock_);  // every write to the agent happens under it
    std::unique_ptr<AgentProcess> agent_ GUARDED_BY(agent_lock_);

    Mutex code_stamp_lock_ ACQUIRED_BEFORE(token_sent_at_lock_);
    // Latest modification time of the agent's program files when the running agent started.
    std::optional<std::filesystem::file_time_type> code_stamp_ GUARDED_BY(code_stamp_lock_);

    Mutex token_sent_at_lock_;
    std::optional<std::chrono::steady_clock::time_point> token_sent_at_ GUARDED_BY(token_sent_at_lock_);
};

}  // namespace tavrine::assistant
