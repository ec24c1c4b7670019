// Stopping the agent: the page's Stop with its grace period, and stop_agent for everyone else.
#include <mutex>
#include <thread>

#include "assistant/agent_message.h"
#include "assistant/agent_process.h"
#include "assistant/assistant.h"

namespace tavrine::assistant {

namespace {

// Ends the agent when the same turn is still under way once the grace has passed: the answer
// did not end in time, and the producer sent nothing new.
void stop_after_grace(assistant::Assistant& assistant, std::uint64_t turn,
                      std::chrono::steady_clock::duration grace) {
    std::this_thread::sleep_for(grace);
    if (assistant.busy->load() && assistant.turn.load() == turn) stop_agent(assistant);
}

}  // namespace

void stop_agent(assistant::Assistant& assistant) {
    {
        std::lock_guard guard(assistant.agent_lock);
        if (auto outgoing = std::move(assistant.agent)) {
            // Its whole process group, while the slot is still held, so no message goes to a
            // dying agent. Signals only a process not yet reaped: never a reused id.
            outgoing->child.kill_tree();
        }
    }
    assistant.busy->store(false);
}

void chat_stop(assistant::Assistant& assistant, const AgentOptions& options) {
    Status written;
    {
        std::lock_guard guard(assistant.agent_lock);
        if (assistant.agent) {
            written = assistant.agent->write_line(agent_message_line(plain_message("stop")));
        } else {
            written = error("no agent");
        }
    }
    if (!written.ok()) {
        stop_agent(assistant);
        return;
    }
    if (assistant.busy->load())
        std::thread(stop_after_grace, std::ref(assistant), assistant.turn.load(), options.stop_grace)
            .detach();
}

}  // namespace tavrine::assistant
