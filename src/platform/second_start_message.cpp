/*
 * Builds and reads the bytes a later start and the running program exchange. second_start_of
 * checks the size before parsing, then accepts only an object whose argv is a non-empty list of
 * texts and whose cwd is a text, none holding a NUL; any miss gives nothing. An answer's first
 * byte marks it: taken is followed by the about text, ending stands alone.
 */
#include "platform/second_start_message.h"

#include "core/json_text.h"

namespace tavrine::platform {

namespace {

constexpr char taken_byte = 'T';
constexpr char ending_byte = 'E';

// Missing key, non-string or embedded NUL all give nothing, so cwd must be a plain text.
std::optional<std::string> text_member(const json& message, const char* key) {
    auto found = message.find(key);
    if (found == message.end() || !found->is_string()) return std::nullopt;
    auto text = found->get<std::string>();
    if (text.find('\0') != std::string::npos) return std::nullopt;
    return text;
}

}  // namespace

std::string second_start_text(const SecondStart& start) {
    return wire_json(json{{"argv", start.argv}, {"cwd", start.working_folder}});
}

std::optional<SecondStart> second_start_of(std::string_view text) {
    // Checked before parsing, so an oversized text is never parsed at all.
    if (text.size() > max_second_start_bytes) return std::nullopt;
    auto message = parse_json_text(text);
    if (!message || !message->is_object()) return std::nullopt;
    auto argv = message->find("argv");
    if (argv == message->end() || !argv->is_array() || argv->empty()) return std::nullopt;
    SecondStart start;
    for (const auto& arg : *argv) {
        if (!arg.is_string()) return std::nullopt;
        const auto& value = arg.get_ref<const std::string&>();
        if (value.find('\0') != std::string::npos) return std::nullopt;
        start.argv.push_back(value);
    }
    auto folder = text_member(*message, "cwd");
    if (!folder) return std::nullopt;
    start.working_folder = std::move(*folder);
    return start;
}

std::string taken_answer(std::string_view about) {
    return taken_byte + std::string(about.substr(0, max_about_bytes));
}

std::string ending_answer() {
    return std::string(1, ending_byte);
}

std::optional<Answer> answer_of_text(std::string_view text) {
    // Marker plus at most max_about_bytes: 4097 bytes pass, 4098 fail; "E" with more bytes is not
    // ending, and then fails as not taken.
    if (text.empty() || text.size() > 1 + max_about_bytes) return std::nullopt;
    if (text.front() == ending_byte && text.size() == 1) return Answer{false, {}};
    if (text.front() != taken_byte) return std::nullopt;
    return Answer{true, std::string(text.substr(1))};
}

}  // namespace tavrine::platform
