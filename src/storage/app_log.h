#pragma once
// The program's own log, tavrine.log: what happens out of the producer's sight. What an entry
// holds is core/log_policy.h's rule; where the file lies is the run's folders' log_file
// (core/folders.h), which the caller hands in.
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
// app_log_rotate_above bytes. The folder is created owner-only and the file 0600. Without a log
// file (the run's folders name none) nothing is written.
void write_app_log(const std::optional<std::filesystem::path>& log_file, std::string_view tag,
                   std::string_view message);

}  // namespace tavrine::storage
