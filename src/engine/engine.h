#pragma once
// The engine: the Python programs and the Live Remote Script that the program drives, the `uv`
// tool that runs them, and the engine status the page is told about.
//
// Start-up (the setup hook, main thread), with the run's InstalledEngine `engine`, EngineFolders
// `folders` and application data folder `app_data` (below), log (storage/app_log.h) and data
// folder (storage/data_folder.h):
//     std::optional<std::filesystem::path> kit = engine::kit_dir(engine, named_kit, data, folders.home);
//     if (kit && !engine::is_engine_kit(*kit)) kit.reset();
//     Status installed = engine::install_engine_files(engine, resource_dir, app_data, kit);
//     if (installed.ok())
//         std::thread([&events, &engine, &folders, &log, &data] {
//             engine::engine_status_thread(events, engine, folders, log, data);
//         }).detach();
//     else
//         engine::emit_engine_status(events, log, {{"message", installed.error()}, {"setup", "error"}});
//
// Thread-safety: every function here may be called from any thread. The InstalledEngine is set
// once and read without waiting; the engine status has its own locks (engine_status.h).

#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/result.h"
#include "core/write_gate.h"
#include "platform/process.h"
#include "storage/app_log.h"
#include "storage/data_folder.h"

namespace tavrine::engine {

// The engine in use, fixed at start-up.
struct EnginePaths {
    std::filesystem::path engine_dir;  // the installed copy (app_data/engine) or the kit folder
    std::filesystem::path app_data;    // holds engine, engine.new and venvs
    bool shipped = false;              // installed from the program's own resources
};

// The engine in use for one run. It is made once, empty, where the services are built, and handed
// from there to the engine, the assistant, maintenance and the studio in their options; the
// install (install_engine_files, on the main thread at start-up) sets it once. Copies are one
// record: they share it, so every holder sees the install's answer.
//
// Thread-safety: set at most once and never changed or freed while a copy lives, so any thread
// reads it without a lock and never waits. Takes part in no lock order.
class InstalledEngine {
public:
    InstalledEngine();

    // The engine in use; nothing until install_engine_files succeeded.
    std::optional<EnginePaths> paths() const;

private:
    friend Status install_engine_files(const InstalledEngine& engine,
                                       const std::optional<std::filesystem::path>& resource_dir,
                                       const std::filesystem::path& app_data,
                                       const std::optional<std::filesystem::path>& kit);
    struct Cell;
    std::shared_ptr<Cell> cell_;
};

// The run's folders that the engine's children are run with, taken from the run's folders
// (core/folders.h) where the services are built.
struct EngineFolders {
    // The run's home (Folders::home), where find_uv looks and kit_dir falls back to.
    std::filesystem::path home;
    // The root of the engine's caches (Folders::cache_root); nothing when there is none.
    std::optional<std::filesystem::path> cache_root;
    // The run's log, beside which the folders made for the engine's caches are recorded, so that
    // the removal from the computer takes them away; the default one records nothing.
    storage::AppLog log;
};

// The kit folder the producer named for this run (TAVRINE_KIT, read when the program starts): the
// text as it was set; nothing when unset.
using NamedKit = std::optional<std::string>;

// The engine folder to use: the installed `engine`, else the named kit, else the "kit" of
// install.json in the run's data folder `data` when it holds tavrine_server.py, else the run's
// `home`/Downloads/Tavrine. Candidates that are not absolute paths are skipped; nothing when none
// is left. Tested for existence only where said.
std::optional<std::filesystem::path> kit_dir(const InstalledEngine& engine, const NamedKit& named,
                                             const storage::DataFolder& data,
                                             const std::filesystem::path& home);

// True when the folder holds tavrine_server.py, the mark of an engine folder.
bool is_engine_kit(const std::filesystem::path& folder);

// Installs the engine the program ships (resource_dir/engine, marked by ENGINE_VERSION) into
// app_data/engine when its version changed, else accepts the kit, and sets `engine` to it.
// Does nothing once `engine` is set. Errors: "Could not set up Tavrine's engine: <system
// error>" or "Tavrine's engine is missing from this copy of the app. Reinstall Tavrine Studio.".
Status install_engine_files(const InstalledEngine& engine,
                            const std::optional<std::filesystem::path>& resource_dir,
                            const std::filesystem::path& app_data,
                            const std::optional<std::filesystem::path>& kit);

// Live's User Library, where the Live Remote Script is installed (under "Remote Scripts/Tavrine"):
// the parent of the run's data folder `root` (DataFolder::root); nothing when that is not an
// absolute path. Only composes the path.
std::optional<std::filesystem::path> user_library_dir(const std::filesystem::path& root);

// The `uv` program: the one beside this program, else a few well-known places (the run's `home`
// among them when it is absolute), else the bare name "uv" (found through PATH when started).
std::filesystem::path find_uv(const std::filesystem::path& home);

// Gives a child that runs `uv` (or a `uv run` program) its environment: UV (find_uv in the run's
// home), no VIRTUAL_ENV, and for the shipped engine of `paths` the project environment, managed
// Python and cache folders (uv_cache_root with the run's cache root).
void apply_uv_env(platform::ChildOptions& command, const std::optional<EnginePaths>& paths,
                  const EngineFolders& folders);

// One of the engine's Python scripts, run by `uv` in the engine's base project.
struct UvRun {
    std::filesystem::path uv;          // the `uv` program (find_uv's answer, unless a test gives another)
    std::filesystem::path engine_dir;  // the engine folder; the project is its folder "base"
    std::vector<std::string> with;     // packages added for this run only, each after "--with"
    std::filesystem::path script;      // the script to run
    std::vector<std::string> args;     // the script's own arguments
};

// The child that runs it: `<uv> run --directory <engine_dir>/base [--with <package>]... python
// <script> [<arg>...]`, with the uv environment of `paths` and the run's `folders` (apply_uv_env).
// Its standard streams are the caller's to choose.
platform::ChildOptions uv_run(const UvRun& run, const std::optional<EnginePaths>& paths,
                              const EngineFolders& folders);

// The local folder that holds the uv cache and the managed Python installations: the run's cache
// root (EngineFolders::cache_root) followed by the application data folder's name; the application
// data folder itself when there is no cache root or no name.
std::filesystem::path uv_cache_root(const std::filesystem::path& app_data,
                                    const std::optional<std::filesystem::path>& cache_root);

// Work of the engine's children that writes the run's folders (the set-up's environments, the
// sample index, the plugin catalogue). It passes the run's write gate (core/write_gate.h) for its
// whole length, so none begins once the removal from the computer has begun, and one under way is
// ended with its child's whole process tree before the removal deletes anything: nothing it does
// afterwards puts a file back.
//
//     auto job = TRY(engine::EngineJob::begin(data.writes()));
//     auto ran = job.run(command);   // removal_begun_text when the removal ended it
//
// Thread-safety: an EngineJob belongs to the thread that runs it; the removal ends its child from
// the removal's thread (ENGINE_JOB_LOCK, one per job, is taken before the child's own lock and no
// other).
class EngineJob {
public:
    // Enters the run's write gate `writes` (the data folder's writes()); removal_begun_text once
    // the removal has begun.
    static Result<EngineJob> begin(WriteGate& writes);

    // Runs the child to its end, as platform::ChildProcess::run does (standard input closed, what
    // is piped drained). removal_begun_text when the removal has begun before it could start or
    // while it ran (then the child and everything it started were killed and reaped).
    Result<platform::ChildOutput> run(const platform::ChildOptions& command);

    struct Slot;

private:
    EngineJob(std::shared_ptr<Slot> slot, WriteGate::Passage passage)
        : slot_(std::move(slot)), passage_(std::move(passage)) {}
    std::shared_ptr<Slot> slot_;
    WriteGate::Passage passage_;
};

// Merges the patch into the engine status, logs the patch with the tag "engine" in the run's log
// `log` (storage/app_log.h: nothing without a log file) and emits the whole status as
// "engine-status". Changes reach the log and the page in the order they merged.
void emit_engine_status(EventEmitter& events, const storage::AppLog& log, const nlohmann::json& patch);

// A copy of the engine status; {"live_script": null, "setup": "none"} before any change.
nlohmann::json current_engine_status();

// The engine status thread's body: installs or updates the Live Remote Script, then runs the
// first-run set-up when it is needed, reporting each outcome. Only for the shipped engine.
// `events`, the run's `engine`, its `folders` (where `uv` is), its log `log` and its data folder
// `data` (inside Live's User Library) must outlive the thread.
void engine_status_thread(EventEmitter& events, const InstalledEngine& engine, const EngineFolders& folders,
                          const storage::AppLog& log, const storage::DataFolder& data);

// The command `engine_status`: the current engine status; never an error.
nlohmann::json engine_status_command();

}  // namespace tavrine::engine
