#pragma once
// The engine status the page is told about: {"live_script", "live_script_error", "message",
// "setup"}, changed only by merging patches, each change logged and emitted whole as
// "engine-status".

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/events.h"
#include "core/thread_safety.h"
#include "engine/engine.h"
#include "storage/app_log.h"
#include "storage/data_folder.h"

namespace tavrine::engine {

class EngineStatusStore {
public:
    // Merges the patch (a JSON object; anything else changes nothing), logs the patch with the tag
    // "engine" in the run's log `log` (storage/app_log.h) and emits the whole status. Two changes
    // never interleave: the log and the page see them in the order they merged.
    void emit(EventEmitter& events, const storage::AppLog& log, const nlohmann::json& patch);

    // A copy of the status; {"live_script": null, "setup": "none"} before any change. Never waits
    // for an emit in progress.
    nlohmann::json current() const;

private:
    // Lock order: emit_order_, then status_lock_. emit_order_ is held across the merge, the log
    // write and the emit; status_lock_ only while the object is read or replaced, never during
    // the log write or the emit.
    Mutex emit_order_ ACQUIRED_BEFORE(status_lock_);
    mutable Mutex status_lock_;
    std::optional<nlohmann::json> status_ GUARDED_BY(status_lock_);
};

// The engine status thread's work with its inputs explicit: the Remote Script outcome in the User
// Library that holds the run's data folder `data`, then the set-up when it is needed (with `uv`
// as the run's `folders` place it), each outcome logged in the run's log `log`.
void run_engine_status(EngineStatusStore& store, EventEmitter& events,
                       const std::optional<EnginePaths>& paths, const EngineFolders& folders,
                       const storage::AppLog& log, const storage::DataFolder& data);

}  // namespace tavrine::engine
