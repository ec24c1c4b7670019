#include "core/log_policy.h"

#include "core/env.h"
#include "core/utf8.h"

namespace tavrine {

namespace {

bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Length of a JWT (three dot-joined base64url parts, the first starting "eyJ") at `at`, or 0.
size_t jwt_length(std::string_view text, size_t at) {
    if (text.substr(at, 3) != "eyJ") return 0;
    size_t i = at;
    for (int part = 0; part < 3; ++part) {
        size_t begin = i;
        while (i < text.size() && is_token_char(text[i])) ++i;
        if (i == begin) return 0;
        if (part < 2) {
            if (i >= text.size() || text[i] != '.') return 0;
            ++i;
        }
    }
    return i - at;
}

}  // namespace

std::optional<std::filesystem::path> log_file_path() {
    std::filesystem::path base;
    if (auto dir = first_env_var({"LOCALAPPDATA", "USERPROFILE", "XDG_STATE_HOME"}))
        base = *dir;
    else if (auto home = env_var("HOME"))
        base = std::filesystem::path(*home) / ".local" / "state";
    if (base.empty() || base.is_relative()) return std::nullopt;
    return base / "Tavrine Studio" / "logs" / "tavrine.log";
}

std::string redact_secrets(std::string_view text) {
    static constexpr std::string_view bearer = "Bearer ";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (size_t n = jwt_length(text, i); n > 0 && (i == 0 || !is_token_char(text[i - 1]))) {
            out += "[redacted]";
            i += n;
            continue;
        }
        if (text.substr(i, bearer.size()) == bearer) {
            size_t j = i + bearer.size();
            while (j < text.size() && text[j] != ' ' && text[j] != '"' && text[j] != '\'' &&
                   text[j] != '\n' && text[j] != '\r' && text[j] != '\t' && text[j] != ',')
                ++j;
            if (j > i + bearer.size()) {
                out += "Bearer [redacted]";
                i = j;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::optional<std::string> app_log_entry(std::string_view tag, std::string_view message,
                                         std::chrono::system_clock::time_point now) {
    std::string_view trimmed = trim_trailing_white_space(message);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.find(" - INFO - ") != std::string_view::npos ||
        trimmed.find("Processing request of type") != std::string_view::npos)
        return std::nullopt;
    long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return std::to_string(seconds < 0 ? 0 : seconds) + " [" + std::string(tag) + "] " + redact_secrets(trimmed) +
           "\n";
}

}  // namespace tavrine
