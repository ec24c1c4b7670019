#pragma once
// What the program's own log, tavrine.log, holds and where it lies: the rules, without the
// writing (storage/app_log.h writes).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrine {

// A log larger than this is moved aside to "tavrine.log.1" before the next entry.
inline constexpr std::uintmax_t app_log_rotate_above = 2'097'152;

// The log's path, computed afresh on every call: LOCALAPPDATA, else USERPROFILE, else
// XDG_STATE_HOME, else HOME/.local/state, followed by "Tavrine Studio/logs/tavrine.log". A
// variable that is unset, empty or relative is passed over; nothing when none is left (the log is
// never written relative to the working folder).
std::optional<std::filesystem::path> log_file_path();

// The line "[<tag>] <message>\n" with trailing white space removed and secrets redacted
// (core/secret_redaction.h); nothing when the message is to be skipped (empty, or holding
// " - INFO - " or "Processing request of type").
std::optional<std::string> app_log_line(std::string_view tag, std::string_view message);

// The entry as written: "<unix seconds> " followed by the line.
std::string app_log_entry(std::string_view line, std::chrono::system_clock::time_point now);

}  // namespace tavrine
