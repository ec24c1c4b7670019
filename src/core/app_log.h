#pragma once
// The program's own log, tavrine.log: what happens out of the producer's sight.
// Writing to it never fails for the caller and never stops the caller's work.
//
// Thread-safety: write_app_log may be called from any thread; APP_LOG_LOCK serialises the
// appends, so entries never interleave. No other lock is taken while it is held.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrine {

inline constexpr std::uintmax_t app_log_rotate_above = 2'097'152;

// The log's path, computed afresh on every call: LOCALAPPDATA, else USERPROFILE, else
// XDG_STATE_HOME, else HOME/.local/state, followed by "Tavrine Studio/logs/tavrine.log".
// Nothing when none of them is set (the log is never written relative to the working folder).
std::optional<std::filesystem::path> log_file_path();

// Appends "<unix seconds> [<tag>] <message>\n". Trailing white space is removed first; an empty
// message, or one holding " - INFO - " or "Processing request of type", is skipped.
// Token-shaped text is replaced by "[redacted]" before anything is written.
void write_app_log(std::string_view tag, std::string_view message);

// Replaces three-part JWTs and the credential after "Bearer " with "[redacted]".
std::string redact_secrets(std::string_view text);

}  // namespace tavrine
