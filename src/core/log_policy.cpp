#include "core/log_policy.h"

#include "core/env.h"
#include "core/secret_redaction.h"
#include "core/utf8.h"

namespace tavrine {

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

std::optional<std::string> app_log_line(std::string_view tag, std::string_view message) {
    std::string_view trimmed = trim_trailing_white_space(message);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.find(" - INFO - ") != std::string_view::npos ||
        trimmed.find("Processing request of type") != std::string_view::npos)
        return std::nullopt;
    return "[" + std::string(tag) + "] " + redact_secrets(trimmed) + "\n";
}

std::string app_log_entry(std::string_view line, std::chrono::system_clock::time_point now) {
    long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return std::to_string(seconds < 0 ? 0 : seconds) + " " + std::string(line);
}

}  // namespace tavrine
