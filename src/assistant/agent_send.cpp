// send_to_agent and the four commands that send a message.
#include <mutex>

#include "assistant/agent_message.h"
#include "assistant/agent_process.h"
#include "assistant/agent_start.h"
#include "assistant/assistant.h"

namespace tavrine::assistant {

Status send_to_agent(EventEmitter& events, assistant::Assistant& assistant, json message,
                     const AgentOptions& options) {
    // Released in reverse on every path.
    std::unique_lock agent_guard(assistant.agent_lock);
    bool running = assistant.agent && assistant.agent->running();

    std::unique_lock stamp_guard(assistant.code_stamp_lock);
    if (running && message.is_object() && message.value("type", json()) == "context") {
        auto engine_dir = options.engine_dir ? options.engine_dir() : std::nullopt;
        auto stamp = engine_dir ? agent_code_stamp(*engine_dir) : std::nullopt;
        if (stamp != assistant.code_stamp) {
            // The agent's code changed since it started. Counting first keeps the ended run's
            // reader silent at its end.
            assistant.generation->fetch_add(1);
            auto outgoing = std::move(assistant.agent);
            outgoing->child.kill_tree();
            running = false;
        }
    }

    std::unique_lock token_guard(assistant.token_sent_at_lock);
    if (!running) TRY(start_agent(events, assistant, options));

    const auto now = options.now();
    if (!assistant.token_sent_at || now - *assistant.token_sent_at > options.token_max_age) {
        if (!options.access_token) return error("Not signed in.");
        std::string token = TRY(options.access_token());
        TRY(assistant.agent->write_line(agent_message_line(auth_message(token))));
        assistant.token_sent_at = options.now();
    }

    return assistant.agent->write_line(agent_message_line(message));
}

Status chat_send(EventEmitter& events, assistant::Assistant& assistant, const std::string& text,
                 const AgentOptions& options) {
    assistant.busy->store(true);
    assistant.turn.fetch_add(1);
    return send_to_agent(events, assistant, user_message(text), options);
}

Status chat_reset(EventEmitter& events, assistant::Assistant& assistant, const AgentOptions& options) {
    return send_to_agent(events, assistant, plain_message("reset"), options);
}

Status chat_warmup(EventEmitter& events, assistant::Assistant& assistant, const AgentOptions& options) {
    return send_to_agent(events, assistant, plain_message("ping"), options);
}

Status chat_context(EventEmitter& events, assistant::Assistant& assistant, const json& context,
                    const AgentOptions& options) {
    json message = TRY(context_message(context));
    return send_to_agent(events, assistant, std::move(message), options);
}

}  // namespace tavrine::assistant
