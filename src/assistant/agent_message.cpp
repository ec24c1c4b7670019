/*
 * Builds the JSON objects sent to the agent and turns each into its line through wire_json. Every
 * message carries a "type"; context_message copies the page's object and overwrites its "type".
 */
#include "assistant/agent_message.h"

#include "core/json_text.h"

namespace tavrine::assistant {

std::string agent_message_line(const json& message) {
    return wire_json(message);
}

json plain_message(const char* type) {
    return json{{"type", type}};
}

json user_message(const std::string& text) {
    return json{{"text", text}, {"type", "user"}};
}

Result<json> context_message(const json& context) {
    if (context.is_null()) return plain_message("context");
    if (!context.is_object()) return error(invalid_context_text);
    json message = context;
    message["type"] = "context";
    return message;
}

json auth_message(const std::string& token) {
    return json{{"token", token}, {"type", "auth"}};
}

}  // namespace tavrine::assistant
