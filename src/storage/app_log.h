#pragma once
// The program's own log, tavrine.log: what happens out of the producer's sight. What an entry
// holds is core/log_policy.h's rule; where the file lies is the run's folders' log_file
// (core/folders.h), which the caller hands in; once their gate has closed (a removal from the
// computer has begun) nothing more is written, so the removal deletes the log for good.
// Writing to it never fails for the caller and never stops the caller's work.
//
// Thread-safety: write_app_log may be called from any thread; APP_LOG_LOCK serialises the
// appends, so entries never interleave. No other lock is taken while it is held but the
// rotation's lock file, which other processes also hold only around a rename.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/folders.h"
#include "core/log_policy.h"

namespace tavrine::storage {

// Appends the message's entry (see app_log_line and app_log_entry), its time read while the log
// is held so the entries stand in time order, rotating the file above
// app_log_rotate_above bytes: the full log becomes "<log>.1" (replacing the one before), once
// only however many copies of the program find it full at once (they take turns on a byte of
// "<log>.lock" beside it, made at the first rotation). The folder is created owner-only and the file 0600.
// Without a log file (the run's folders name none) nothing is written. When the log's folder is missing, the
// write makes it and each missing folder above it, and records the ones it made with the program's
// others (storage/made_folders.h).
void write_app_log(const Folders& folders, std::string_view tag, std::string_view message);

}  // namespace tavrine::storage
