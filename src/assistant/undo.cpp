// Undo of the assistant's latest change group, through the Live Remote Script.
#include "assistant/agent_message.h"
#include "assistant/assistant.h"
#include "core/json_text.h"

namespace tavrine::assistant {

Result<json> undo_last_turn(Assistant& assistant, const live::LiveRequestOptions& live) {
    auto answer = live::live_request("tavrine_undo_group", json{{"action", "undo"}}, live);
    if (!answer) return error("Live did not answer. Is it open with Tavrine selected?");

    if (answer->is_object()) {
        auto status = answer->find("status");
        if (status != answer->end() && *status == "error") {
            auto message = answer->find("message");
            if (message != answer->end() && message->is_string()) return error(message->get<std::string>());
            return error("Live refused the undo.");
        }
    }

    json exact = nullptr;
    bool undone = false;
    if (answer->is_object()) {
        auto result = answer->find("result");
        if (result != answer->end() && result->is_object()) {
            exact = result->value("exact", json());
            undone = result->value("undone", json()) == true;
        }
    }

    // Only a running agent hears of it; the answer is the same when the write fails.
    if (undone) (void)assistant.tell(agent_message_line(plain_message("undone")));
    return json{{"exact", exact}, {"undone", undone}};
}

}  // namespace tavrine::assistant
