#include "shell/stored_values.h"

#include <string_view>

#include "core/json_text.h"
#include "shell/command_args.h"

namespace tavrine::shell {

namespace {

// The text a message holds: the message itself when it is one, else its "text".
const json* message_text(const json& message) {
    if (message.is_string()) return &message;
    if (!message.is_object()) return nullptr;
    auto text = message.find("text");
    return text != message.end() && text->is_string() ? &*text : nullptr;
}

}  // namespace

const char* thread_role_refusal(const json& role) {
    if (role.is_string())
        for (std::string_view known : thread_roles)
            if (role.get_ref<const std::string&>() == known) return nullptr;
    return unknown_role_text;
}

const char* chat_messages_refusal(const json& messages) {
    if (messages.is_array())
        for (const json& message : messages)
            if (const json* text = message_text(message);
                text && exceeds(chat_text_bound, text->get_ref<const std::string&>()))
                return chat_text_bound.sentence;
    // As compact JSON, close to what the file holds; bytes that are not UTF-8 count as the
    // character that replaces them there.
    const std::string written = messages.dump(-1, ' ', false, json::error_handler_t::replace);
    return exceeds(chat_record_bound, written) ? chat_record_bound.sentence : nullptr;
}

const char* profile_refusal(const json& profile) {
    return profile.is_object() || profile.is_null() ? nullptr : not_a_profile_text;
}

const char* device_menu_refusal(const json& devices) {
    return devices.is_array() ? nullptr : not_a_device_menu_text;
}

}  // namespace tavrine::shell
