#pragma once
// The program's own log, tavrine.log: what happens out of the producer's sight. What an entry
// holds is core/log_policy.h's rule. The log is one object, AppLog, made once where the services
// are built from the run's folders (core/folders.h: the log_file and the write gate), and handed
// to each subsystem that writes it in its options. Once the gate has closed (a removal from the
// computer has begun) nothing more is written, so the removal deletes the log for good. Writing
// to it never fails for the caller and never stops the caller's work.
//
//     options.log.write("report", "sent a problem report");
//
// Thread-safety: write may be called from any thread; the log's own lock (APP_LOG_LOCK, shared
// by the copies of one AppLog) serialises the appends, so entries never interleave. No other
// lock is taken while it is held but the rotation's lock file, which other processes also hold
// only around a rename.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/folders.h"
#include "core/log_policy.h"
#include "core/thread_safety.h"
#include "core/write_gate.h"

namespace tavrine::storage {

class AppLog {
public:
    // The run's log: folders.log_file (nothing: no log is written), behind the run's write gate
    // (folders.writes). Copies are one log: they share its file, its gate and its lock.
    explicit AppLog(const Folders& folders);
    // A log that writes nothing, as for a run that names no log file.
    AppLog();

    // The log file; nothing when the run has none.
    const std::optional<std::filesystem::path>& file() const { return file_; }

    // The run's write gate the log writes behind; the record of made folders beside the log
    // (storage/made_folders.h) is written behind it too.
    WriteGate& writes() const { return *writes_; }

    // Appends the message's entry (see app_log_line and app_log_entry), its time read while the
    // log is held so the entries stand in time order, rotating the file above
    // app_log_rotate_above bytes: the full log becomes "<log>.1" (replacing the one before), once
    // only however many copies of the program find it full at once (they take turns on a byte of
    // "<log>.lock" beside it, made at the first rotation). The folder is created owner-only and
    // the file 0600. Without a log file nothing is written. When the log's folder is missing, the
    // write makes it and each missing folder above it, and records the ones it made with the
    // program's others (storage/made_folders.h).
    void write(std::string_view tag, std::string_view message) const;

private:
    std::optional<std::filesystem::path> file_;
    std::shared_ptr<WriteGate> writes_;
    // APP_LOG_LOCK: held from the rotation to the end of the append (see write).
    std::shared_ptr<Mutex> lock_;
};

}  // namespace tavrine::storage
