#pragma once
// The program's own log, tavrine.log: what happens out of the producer's sight. What an entry
// holds and where the file lies are core/log_policy.h's rules.
// Writing to it never fails for the caller and never stops the caller's work.
//
// Thread-safety: write_app_log may be called from any thread; APP_LOG_LOCK serialises the
// appends, so entries never interleave. No other lock is taken while it is held.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/log_policy.h"

namespace tavrine::storage {

// Appends the message's entry (see app_log_line and app_log_entry), its time read while the log
// is held so the entries stand in time order, rotating the file above
// app_log_rotate_above bytes. The folder is created owner-only and the file 0600.
void write_app_log(const std::optional<std::filesystem::path>& log_file, std::string_view tag,
                   std::string_view message);
// The same in log_file_path()'s log.
void write_app_log(std::string_view tag, std::string_view message);

}  // namespace tavrine::storage
