#include "assistant/assistant_state.h"

#include "assistant/agent_process.h"

namespace tavrine::assistant {

Assistant::Assistant() = default;
// Out of line so that AgentProcess is complete where the record is destroyed.
Assistant::~Assistant() = default;

Status Assistant::tell(std::string_view line) {
    MutexLock guard(agent_lock_);
    if (!agent_ || !agent_->running()) return error("no agent");
    return agent_->write_line(line);
}

Status Assistant::ask_to_stop(std::string_view stop_line) {
    MutexLock guard(agent_lock_);
    stops_.fetch_add(1);
    if (!agent_) return error("no agent");
    return agent_->write_line(stop_line);
}

void Assistant::stop_agent() {
    {
        MutexLock guard(agent_lock_);
        stops_.fetch_add(1);
        if (auto outgoing = std::move(agent_)) {
            outgoing->ended_by_program->store(true);
            // Its whole process group, while the slot is still held, so no message goes to a
            // dying agent. Signals only a process not yet reaped: never a reused id.
            outgoing->child.kill_tree();
        }
    }
    busy_->store(false);
}

}  // namespace tavrine::assistant
