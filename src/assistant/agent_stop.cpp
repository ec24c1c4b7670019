// The page's Stop, with its grace period.
#include <thread>

#include "assistant/agent_message.h"
#include "assistant/assistant.h"
#include "core/json_text.h"
#include "core/thread_guard.h"

namespace tavrine::assistant {

namespace {

// Ends the agent when the same turn is still under way once the grace has passed: the answer
// did not end in time, and the producer sent nothing new.
void stop_after_grace(Assistant& assistant, std::uint64_t turn, const AgentOptions& options) {
    options.sleep(options.stop_grace);
    if (assistant.busy() && assistant.turn() == turn) assistant.stop_agent();
}

}  // namespace

void chat_stop(Assistant& assistant, const AgentOptions& options) {
    if (!assistant.ask_to_stop(agent_message_line(plain_message("stop"))).ok()) {
        assistant.stop_agent();
        return;
    }
    if (assistant.busy())
        std::thread([&assistant, turn = assistant.turn(), options] {
            run_guarded("assistant stop", [&] { stop_after_grace(assistant, turn, options); });
        }).detach();
}

}  // namespace tavrine::assistant
