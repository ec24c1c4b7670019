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
    // A variable that is set but empty or relative names no folder of its own: taking it would
    // put the log under the working folder, or nowhere while a later candidate is usable.
    for (std::string_view name : {"LOCALAPPDATA", "USERPROFILE", "XDG_STATE_HOME", "HOME"}) {
        auto value = env_var(name.data());
        if (!value || !std::filesystem::path(*value).is_absolute()) continue;
        std::filesystem::path base = *value;
        if (name == "HOME") base = base / ".local" / "state";
        return base / "Tavrine Studio" / "logs" / "tavrine.log";
    }
    return std::nullopt;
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

std::string redact_secrets(std::string_view text, const std::vector<std::string>& known) {
    static constexpr std::string_view mark = "[redacted]";
    std::string out(text);
    for (const std::string& secret : known) {
        if (secret.empty()) continue;
        for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + mark.size()))
            out.replace(at, secret.size(), mark);
    }
    return redact_secrets(out);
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
