#include "shell/services.h"

namespace tavrine::shell {

engine::EngineFolders engine_folders(const Folders& folders, const storage::AppLog& log) {
    return {.home = folders.home, .cache_root = folders.cache_root, .log = log};
}

Services build_services(const ProgramSettings& settings, const CompiledConfig& config,
                        account::Account& account) {
    live::LiveRequestOptions live;
    live.port = settings.live_port;
    // The one data folder of the run: its copies below share its path and its write gate.
    const storage::DataFolder data(settings.folders, settings.lock_wait);
    // The one log of the run: its copies below share its file, its gate and its lock.
    const storage::AppLog log(settings.folders);
    // The one record of the engine in use: its copies below see the install's answer.
    const engine::InstalledEngine engine;
    Services services{
        .folders = settings.folders,
        .data = data,
        .log = log,
        .live = live,
        .kit = settings.kit,
        .engine = engine,
        .resource_dir = settings.resource_dir,
        .agent = assistant::program_agent_options(account, settings.kit, engine,
                                                  engine_folders(settings.folders, log), log, data),
        .report = maintenance::program_report_options(config.version, live, engine, settings.folders.home,
                                                      log, data),
        .update = maintenance::program_update_settings(config.version, config.update_manifest_path,
                                                       config.updates_active, settings.backend.url,
                                                       settings.update_key),
        .snapshots = snapshots::program_snapshot_services(live, data),
        .studio = studio::StudioOptions{.kit = settings.kit,
                                        .live_port = settings.live_port,
                                        .engine = engine,
                                        .folders = engine_folders(settings.folders, log),
                                        .data = data},
    };
    return services;
}

}  // namespace tavrine::shell
