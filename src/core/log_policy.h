#pragma once
// What the program's own log, tavrine.log, holds: the rules, without the writing
// (storage/app_log.h writes; core/folders.h says where the file lies).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrine {

// A log larger than this is moved aside to "tavrine.log.1" before the next entry.
inline constexpr std::uintmax_t app_log_rotate_above = 2'097'152;

// The line "[<tag>] <message>\n" with trailing white space removed and secrets redacted
// (core/secret_redaction.h); nothing when the message is to be skipped (empty, or holding
// " - INFO - " or "Processing request of type").
std::optional<std::string> app_log_line(std::string_view tag, std::string_view message);

// The entry as written: "<unix seconds> " followed by the line.
std::string app_log_entry(std::string_view line, std::chrono::system_clock::time_point now);

}  // namespace tavrine
