/*
 * Turns a message into the program's log line, or drops it, and stamps a line with the time as an
 * entry: app_log_line's answer is what app_log_entry is given.
 */
#include "core/log_policy.h"

#include "core/secret_redaction.h"
#include "core/utf8.h"

namespace tavrine {

std::optional<std::string> app_log_line(std::string_view tag, std::string_view message) {
    std::string_view trimmed = trim_trailing_white_space(message);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.find(" - INFO - ") != std::string_view::npos ||
        trimmed.find("Processing request of type") != std::string_view::npos)
        return std::nullopt;
    return "[" + std::string(tag) + "] " + redact_secrets(trimmed) + "\n";
}

std::string app_log_entry(std::string_view line, std::chrono::system_clock::time_point now) {
    // A clock set before 1970 gives negative seconds, which are written as 0.
    long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return std::to_string(seconds < 0 ? 0 : seconds) + " " + std::string(line);
}

}  // namespace tavrine
