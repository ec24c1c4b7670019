#include "core/json_text.h"

namespace tavrine {

namespace {

// Counts nesting outside strings; the parser itself has no depth limit.
bool nesting_within_limit(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > max_json_depth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

bool within_json_text_limits(std::string_view text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        return false;
    return nesting_within_limit(text);
}

std::optional<json> parse_json_text(std::string_view text) {
    if (!within_json_text_limits(text)) return std::nullopt;
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string pretty_json(const json& value) {
    return value.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

json field_or_null(const json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto found = value.find(key);
    return found == value.end() ? json(nullptr) : *found;
}

Result<json> null_or_error(Status status) {
    if (!status.ok()) return std::move(status).take_error();
    return json(nullptr);
}

}  // namespace tavrine
