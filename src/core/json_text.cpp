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

// The library writes an exponent with its sign and at least two digits ("1e+300", "1.5e-07");
// the shortest form that reads back has neither ("1e300", "1.5e-7"). Only numbers outside
// strings are touched: there an "e" after a digit always starts an exponent.
std::string shortest_exponents(std::string text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        out.push_back(c);
        if (in_string) {
            if (c == '\\' && i + 1 < text.size())
                out.push_back(text[++i]);
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (c != 'e' || i == 0 || text[i - 1] < '0' || text[i - 1] > '9') continue;
        size_t j = i + 1;
        if (j < text.size() && text[j] == '-')
            out.push_back(text[j++]);
        else if (j < text.size() && text[j] == '+')
            ++j;
        // Leading zeros go, the last digit stays.
        while (j + 1 < text.size() && text[j] == '0' && text[j + 1] >= '0' && text[j + 1] <= '9') ++j;
        i = j - 1;
    }
    return out;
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
    return shortest_exponents(value.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace));
}

std::string wire_json(const json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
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
