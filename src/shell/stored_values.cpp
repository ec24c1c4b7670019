#include "shell/stored_values.h"

#include <cstddef>
#include <string>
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

// The characters of `value` written as compact JSON, counted without writing it and only until
// they pass `limit`: a chat the page sends may be megabytes, and the count runs on every save.
class JsonCharacters {
public:
    explicit JsonCharacters(std::size_t limit) : limit_(limit) {}

    // Whether the value's text stays within the limit.
    bool fits(const json& value) {
        add(value);
        return count_ <= limit_;
    }

private:
    void add(const json& value) {
        if (count_ > limit_) return;
        switch (value.type()) {
            case json::value_t::string: add_string(value.get_ref<const std::string&>()); break;
            case json::value_t::array:
                count_ += value.empty() ? 2 : 1 + value.size();  // brackets and commas
                for (const json& element : value) add(element);
                break;
            case json::value_t::object:
                count_ += value.empty() ? 2 : 1 + 2 * value.size();  // braces, colons and commas
                for (const auto& [key, member] : value.items()) {
                    add_string(key);
                    add(member);
                }
                break;
            default: count_ += value.dump().size(); break;  // a number or a literal: ASCII
        }
    }

    void add_string(std::string_view text) {
        count_ += 2;
        for (unsigned char byte : text) {
            if ((byte & 0xC0) == 0x80) continue;  // continues a character
            if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' ||
                byte == '\t')
                count_ += 2;
            else if (byte < 0x20)
                count_ += 6;  // written as a six-character escape
            else
                count_ += 1;
        }
    }

    std::size_t limit_;
    std::size_t count_ = 0;
};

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
    // As compact JSON, close to what the file holds.
    return JsonCharacters(chat_record_bound.max_chars).fits(messages) ? nullptr : chat_record_bound.sentence;
}

const char* profile_refusal(const json& profile) {
    return profile.is_object() || profile.is_null() ? nullptr : not_a_profile_text;
}

const char* device_menu_refusal(const json& devices) {
    return devices.is_array() ? nullptr : not_a_device_menu_text;
}

}  // namespace tavrine::shell
