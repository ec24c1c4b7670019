// Assistant::send_to_agent and the four commands that send a message.
#include "assistant/agent_message.h"
#include "assistant/agent_process.h"
#include "assistant/assistant.h"
#include "core/json_text.h"

namespace tavrine::assistant {

namespace {

bool is_context(const json& message) {
    return message.is_object() && message.value("type", json()) == "context";
}

Result<std::string> fetch_token(const AgentOptions& options) {
    if (!options.access_token) return error("Not signed in.");
    return options.access_token();
}

}  // namespace

bool Assistant::token_stale_locked(const AgentOptions& options) {
    return !token_sent_at_ || options.now() - *token_sent_at_ > options.token_max_age;
}

bool Assistant::token_may_be_needed(const json& message, const AgentOptions& options) {
    MutexLock agent_guard(agent_lock_);
    // A restart for changed program files needs one; a token fetched in vain costs nothing.
    if (!agent_ || !agent_->running() || is_context(message)) return true;
    MutexLock stamp_guard(code_stamp_lock_);
    MutexLock token_guard(token_sent_at_lock_);
    return token_stale_locked(options);
}

Result<Delivery> Assistant::send_to_agent(EventEmitter& events, json message, const AgentOptions& options) {
    const std::uint64_t stops_before = stops_.load();
    // Fetched before the agent's locks are taken: a refresh that waits on the network then holds
    // up no stop, sign-out or undo.
    std::optional<Result<std::string>> fetched;
    if (token_may_be_needed(message, options)) fetched = fetch_token(options);
    // The token fetched above; fetched now, under the locks, only when the agent exited between
    // the two looks.
    auto take_token = [&]() -> Result<std::string> {
        if (!fetched) return fetch_token(options);
        Result<std::string> token = std::move(*fetched);
        fetched.reset();
        return token;
    };

    // Released in reverse on every path.
    MutexLock agent_guard(agent_lock_);
    // The producer stopped the agent or ended the session while this message waited: bringing the
    // agent back for it would undo that.
    if (stops_.load() != stops_before) return Delivery::Overtaken;
    bool running = agent_ && agent_->running();

    MutexLock stamp_guard(code_stamp_lock_);
    if (running && is_context(message)) {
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
    if (!running) {
        std::string token = TRY(take_token());
        TRY(start_locked(events, options, token));
    }

    if (token_stale_locked(options)) {
        std::string token = TRY(take_token());
        TRY(agent_->write_line(agent_message_line(auth_message(token))));
        token_sent_at_ = options.now();
    }

    TRY(agent_->write_line(agent_message_line(message)));
    return Delivery::Written;
}

Status chat_send(EventEmitter& events, Assistant& assistant, const std::string& text,
                 const AgentOptions& options) {
    assistant.set_busy(true);
    assistant.count_turn();
    Delivery delivery = TRY(assistant.send_to_agent(events, user_message(text), options));
    // The stop that overtook the message ended its turn before the agent saw it.
    if (delivery == Delivery::Overtaken) assistant.set_busy(false);
    return {};
}

Status chat_reset(EventEmitter& events, Assistant& assistant, const AgentOptions& options) {
    TRY(assistant.send_to_agent(events, plain_message("reset"), options));
    return {};
}

Status chat_warmup(EventEmitter& events, Assistant& assistant, const AgentOptions& options) {
    TRY(assistant.send_to_agent(events, plain_message("ping"), options));
    return {};
}

Status chat_context(EventEmitter& events, Assistant& assistant, const json& context,
                    const AgentOptions& options) {
    json message = TRY(context_message(context));
    TRY(assistant.send_to_agent(events, std::move(message), options));
    return {};
}

}  // namespace tavrine::assistant
