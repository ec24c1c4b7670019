#include "engine/engine_status.h"

#include "core/json_text.h"
#include "engine/remote_script.h"
#include "engine/setup_steps.h"
#include "storage/app_log.h"

namespace tavrine::engine {

using nlohmann::json;

namespace {

json initial_status() {
    return json{{"live_script", nullptr}, {"setup", "none"}};
}

// ENGINE_STATUS: the one process-wide engine status, owned by this file; its locks and their order
// are EngineStatusStore's. Never destroyed before exit matters: the process ends with _exit.
EngineStatusStore& ENGINE_STATUS() {
    static EngineStatusStore store;
    return store;
}

}  // namespace

void EngineStatusStore::emit(EventEmitter& events, const storage::AppLog& log, const json& patch) {
    MutexLock order(emit_order_);
    json whole;
    {
        MutexLock guard(status_lock_);
        whole = status_.value_or(initial_status());
        if (patch.is_object())
            for (const auto& [key, value] : patch.items()) whole[key] = value;
        status_ = whole;
    }
    log.write("engine", patch.dump());
    events.emit("engine-status", whole);
}

json EngineStatusStore::current() const {
    MutexLock guard(status_lock_);
    return status_.value_or(initial_status());
}

void run_engine_status(EngineStatusStore& store, EventEmitter& events,
                       const std::optional<EnginePaths>& paths, const EngineFolders& folders,
                       const storage::AppLog& log, const storage::DataFolder& data) {
    Result<std::optional<std::string>> script = std::optional<std::string>{};
    {
        // Held to the script's rename; once the removal from the computer has begun nothing more
        // is installed or set up (setup_engine's steps are refused there too).
        auto passage = data.writes().enter();
        if (!passage.ok()) return;
        script = install_live_script(data, paths);
    }
    if (!script.ok())
        store.emit(events, log, {{"live_script", nullptr}, {"live_script_error", script.error()}});
    else if (script.value())
        store.emit(events, log, {{"live_script", *script.value()}});

    if (!engine_setup_needed(paths)) return;
    store.emit(events, log, {{"setup", "running"}});
    if (auto done = setup_engine(paths, folders, data.writes()); done.ok())
        store.emit(events, log, {{"setup", "done"}});
    else
        store.emit(events, log, {{"message", done.error()}, {"setup", "error"}});
}

void emit_engine_status(EventEmitter& events, const storage::AppLog& log, const json& patch) {
    ENGINE_STATUS().emit(events, log, patch);
}

json current_engine_status() {
    return ENGINE_STATUS().current();
}

void engine_status_thread(EventEmitter& events, const InstalledEngine& engine, const EngineFolders& folders,
                          const storage::AppLog& log, const storage::DataFolder& data) {
    run_engine_status(ENGINE_STATUS(), events, engine.paths(), folders, log, data);
}

json engine_status_command() {
    return current_engine_status();
}

}  // namespace tavrine::engine
