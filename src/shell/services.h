#pragma once
// The services the command bodies and the background work use, built once where the program
// starts (run(), run_headless_host()) from the settings read there, and read-only afterwards. The
// bodies find them in their CommandContext; the setup hook starts the background work with them.
//
// Thread-safety: constant after construction; any thread may read it. The update news it holds
// is kept behind its own lock.

#include <filesystem>
#include <memory>
#include <optional>

#include "account/account.h"
#include "assistant/assistant.h"
#include "core/folders.h"
#include "engine/engine.h"
#include "live/live.h"
#include "maintenance/maintenance.h"
#include "shell/compiled_config.h"
#include "shell/program_settings.h"
#include "snapshots/snapshots.h"
#include "storage/app_log.h"
#include "storage/data_folder.h"
#include "studio/studio.h"

namespace tavrine::shell {

struct Services {
    // Where this run keeps its files, its log and its engine, resolved once from the environment.
    Folders folders;
    // The data folder, made once here from those folders; each subsystem is handed it in its
    // options, and nothing else reads or writes the files in it.
    storage::DataFolder data;
    // The log, made once here from those folders; each subsystem that writes it is handed it in
    // its options.
    storage::AppLog log;
    // Every request to Live, at this run's port.
    live::LiveRequestOptions live;
    // The kit folder named for this run, for engine::kit_dir.
    engine::NamedKit kit;
    // The engine in use, made once here, empty; the setup hook's install sets it, and the engine,
    // the assistant, maintenance and the studio are handed it in their options.
    engine::InstalledEngine engine;
    // The resources named for this run; nothing: the platform's (beside the executable).
    std::optional<std::filesystem::path> resource_dir;
    // The agent's, on the program's account.
    assistant::AgentOptions agent;
    // The problem report's, with the configured version.
    maintenance::ReportOptions report;
    // The updater's: the configured version, manifest path and switch, this run's backend and key.
    maintenance::UpdateSettings update;
    // The update loop's latest news, for a page that asks once it listens (its own lock).
    std::shared_ptr<maintenance::UpdateNews> update_news = std::make_shared<maintenance::UpdateNews>();
    // The snapshot store's, on Live at this run's port.
    snapshots::SnapshotServices snapshots;
    // The studio's engine jobs and catalogue.
    studio::StudioOptions studio;
};

// The run's folders that the engine's children are run with (its home and cache root), and the
// run's log, beside which the folders made for them are recorded.
engine::EngineFolders engine_folders(const Folders& folders, const storage::AppLog& log);

// The program's services for these settings and the compiled configuration (the version and the
// updater's), on the given account, which must outlive them.
Services build_services(const ProgramSettings& settings, const CompiledConfig& config,
                        account::Account& account);

}  // namespace tavrine::shell
