// Assistant::send_to_agent and the four commands that send a message.
#include "assistant/agent_message.h"
#include "assistant/agent_process.h"
#include "assistant/assistant.h"
#include "core/json_text.h"

namespace tavrine::assistant {

Status Assistant::send_to_agent(EventEmitter& events, json message, const AgentOptions& options) {
    // Released in reverse on every path.
    MutexLock agent_guard(agent_lock_);
    bool running = agent_ && agent_->running();

    MutexLock stamp_guard(code_stamp_lock_);
    if (running && message.is_object() && message.value("type", json()) == "context") {
        auto engine_dir = options.engine_dir ? options.engine_dir() : std::nullopt;
        auto stamp = engine_dir ? agent_code_stamp(*engine_dir) : std::nullopt;
        if (stamp != code_stamp_) {
            // The agent's code changed since it started. Counting first keeps the ended run's
            // reader silent at its end.
            generation_->fetch_add(1);
            auto outgoing = std::move(agent_);
            outgoing->child.kill_tree();
            running = false;
        }
    }

    MutexLock token_guard(token_sent_at_lock_);
    if (!running) TRY(start_locked(events, options));

    const auto now = options.now();
    if (!token_sent_at_ || now - *token_sent_at_ > options.token_max_age) {
        if (!options.access_token) return error("Not signed in.");
        std::string token = TRY(options.access_token());
        TRY(agent_->write_line(agent_message_line(auth_message(token))));
        token_sent_at_ = options.now();
    }

    return agent_->write_line(agent_message_line(message));
}

Status chat_send(EventEmitter& events, Assistant& assistant, const std::string& text, const AgentOptions& options) {
    assistant.set_busy(true);
    assistant.count_turn();
    return assistant.send_to_agent(events, user_message(text), options);
}

Status chat_reset(EventEmitter& events, Assistant& assistant, const AgentOptions& options) {
    return assistant.send_to_agent(events, plain_message("reset"), options);
}

Status chat_warmup(EventEmitter& events, Assistant& assistant, const AgentOptions& options) {
    return assistant.send_to_agent(events, plain_message("ping"), options);
}

Status chat_context(EventEmitter& events, Assistant& assistant, const json& context, const AgentOptions& options) {
    json message = TRY(context_message(context));
    return assistant.send_to_agent(events, std::move(message), options);
}

}  // namespace tavrine::assistant
