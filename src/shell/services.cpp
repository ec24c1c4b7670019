#include "shell/services.h"

namespace tavrine::shell {

Services build_services(const ProgramSettings& settings, const CompiledConfig& config,
                        account::Account& account) {
    live::LiveRequestOptions live;
    live.port = settings.live_port;
    // The one data folder of the run: its copies below share its path and its write gate.
    const storage::DataFolder data(settings.folders, settings.lock_wait);
    Services services{
        .folders = settings.folders,
        .data = data,
        .live = live,
        .kit = settings.kit,
        .resource_dir = settings.resource_dir,
        .agent = assistant::program_agent_options(account, settings.kit, settings.folders, data),
        .report = maintenance::program_report_options(config.version, live, settings.folders, data),
        .update = maintenance::program_update_settings(config.version, config.update_manifest_path,
                                                       config.updates_active, settings.backend.url,
                                                       settings.update_key),
        .snapshots = snapshots::program_snapshot_services(live, data),
        .studio = studio::StudioOptions{.kit = settings.kit,
                                        .live_port = settings.live_port,
                                        .folders = settings.folders,
                                        .data = data},
    };
    return services;
}

}  // namespace tavrine::shell
