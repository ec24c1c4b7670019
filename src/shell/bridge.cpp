/*
 * Turns the page's bridge messages into command calls or shell operations and wraps every outcome
 * as {"ok": ...} or {"error": ...} JSON text. handle() takes one message with one reply.
 * handle_calls() takes an array and answers each element under its "call" number through the given
 * callback. Both parse through read_message and pass each message to handle_message, which checks
 * its shape, the local-content flag and the permission table before dispatching.
 */
#include "shell/bridge.h"

#include "core/json_text.h"

namespace tavrine::shell {

std::string answer_text(const Result<json>& answer) {
    json text = answer.ok() ? json{{"ok", answer.value()}} : json{{"error", answer.error()}};
    return wire_json(text);
}

Bridge::Bridge(Dispatcher& dispatcher, ShellOperations& operations, const Permissions& permissions,
               std::string window_label)
    : dispatcher_(dispatcher),
      operations_(operations),
      permissions_(permissions),
      window_label_(std::move(window_label)) {}

namespace {

// The page's message as JSON, within the size any honest message keeps to.
Result<json> read_message(const std::string& text) {
    // The length is checked before parsing, so an oversized text is never parsed at all.
    if (text.size() > max_page_message_bytes) return error(oversized_message_text);
    auto message = parse_json_text(text);
    if (!message) return error(unreadable_message_text);
    return std::move(*message);
}

}  // namespace

void Bridge::handle(const std::string& message_text, bool local_content,
                    std::function<void(std::string)> reply) {
    auto message = read_message(message_text);
    if (!message) return reply(answer_text(message));
    handle_message(message.value(), local_content, std::move(reply));
}

Result<std::vector<std::string>> Bridge::handle_calls(const std::string& calls_text, bool local_content,
                                                      const CallAnswer& answer) {
    // A failure here refuses the whole batch, while a single bad element after parsing is only
    // skipped or answered with an error.
    const json calls = TRY(read_message(calls_text));
    if (!calls.is_array()) return error(unreadable_message_text);
    std::vector<std::string> taken;
    for (const json& message : calls) {
        const json number = field_or_null(message, "call");
        // An element without a string call number, or with one that is empty or longer than
        // max_call_number_bytes, is skipped unanswered because it has no number to answer under.
        // Only the numbers returned in taken reach handle_message.
        if (!number.is_string()) continue;
        std::string call = number.get<std::string>();
        if (call.empty() || call.size() > max_call_number_bytes) continue;
        taken.push_back(call);
        handle_message(message, local_content,
                       [answer, call](std::string text) { answer(call, std::move(text)); });
    }
    return taken;
}

void Bridge::handle_message(const json& message_value, bool local_content,
                            std::function<void(std::string)> reply) {
    // Every branch below, and the dispatcher and operations later, answer through respond, which
    // wraps the result as answer text.
    auto respond = [reply](Result<json> answer) { reply(answer_text(answer)); };
    if (!message_value.is_object()) return respond(error(unreadable_message_text));
    const json* message = &message_value;
    // Every field is the page's to get wrong: a field of another type is refused, never read as if
    // it were right.
    auto field = [&](const char* key) -> const json* {
        auto found = message->find(key);
        return found == message->end() ? nullptr : &*found;
    };
    const json* kind = field("kind");
    if (kind == nullptr || !kind->is_string()) return respond(error(unreadable_message_text));
    const json* args_field = field("args");
    // A missing args field becomes an empty object, and a present one is passed on as it is,
    // whatever its type.
    const json args = args_field == nullptr ? json::object() : *args_field;

    if (*kind == "invoke") {
        // Commands are open only to local content. Operations instead go through the permission
        // table, which weighs the operation, the window label and local_content together.
        if (!local_content) return respond(error("This page may not call Tavrine Studio."));
        const json* name = field("name");
        if (name == nullptr || !name->is_string())
            return respond(error("The bridge message names no command."));
        dispatcher_.handle_call(name->get<std::string>(), args, respond);
        return;
    }
    if (*kind == "op") {
        const json* operation = field("op");
        if (operation == nullptr || !operation->is_string())
            return respond(error("The bridge message names no operation."));
        const std::string op = operation->get<std::string>();
        if (!permissions_.allows(op, window_label_, local_content))
            return respond(error(refused_operation_text(op)));
        operations_.call(op, args, respond);
        return;
    }
    respond(error(unreadable_message_text));
}

}  // namespace tavrine::shell
