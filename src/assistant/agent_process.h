#pragma once
// The running agent as the `agent` slot of the Assistant holds it: the child process, whose
// standard-input pipe is the one writer to the agent. The read ends of its output and error
// pipes are not here: they belong to the reader threads of its start.
//
// Only kill_tree ends the agent. A record is released without it only once its process has
// exited (or its exit test failed), so releasing never ends a running agent in the program; a
// record still running when the Assistant itself goes (only in tests: the program ends with
// _exit) takes its tree with it, so tests leave no process behind.
//
// Thread-safety: guarded by the Assistant's agent lock; every write happens while it is held.

#include <atomic>
#include <memory>
#include <string_view>

#include "core/result.h"
#include "platform/process.h"

namespace tavrine::assistant {

struct AgentProcess {
    explicit AgentProcess(tavrine::platform::ChildProcess started) : child(std::move(started)) {}

    // The running test: false once the process has exited, and when the test itself fails.
    bool running() { return !child.try_wait().has_value(); }
    // Writes one whole line to the agent; the system's error text of a failed write.
    tavrine::Status write_line(std::string_view line) { return child.write_line(line); }

    tavrine::platform::ChildProcess child;
    // Set before the program ends this agent (a sign-out, an account deletion, a removal, a stop
    // after its grace): its silent end is then no failed start. Shared with its output reader.
    const std::shared_ptr<std::atomic<bool>> ended_by_program = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tavrine::assistant
