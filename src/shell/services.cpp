#include "shell/services.h"

namespace tavrine::shell {

Services build_services(const ProgramSettings& settings, const CompiledConfig& config,
                        account::Account& account) {
    live::LiveRequestOptions live;
    live.port = settings.live_port;
    Services services{
        .folders = settings.folders,
        .data = storage::DataFolder(settings.folders),
        .live = live,
        .kit = settings.kit,
        .resource_dir = settings.resource_dir,
        .agent = assistant::program_agent_options(account, settings.kit, settings.folders),
        .report = maintenance::program_report_options(config.version, live),
        .update = maintenance::program_update_settings(config.version, config.update_manifest_path,
                                                       config.updates_active, settings.backend.url,
                                                       settings.update_key),
        .snapshots = snapshots::program_snapshot_services(live),
        .studio =
            studio::StudioOptions{
                .kit = settings.kit, .live_port = settings.live_port, .folders = settings.folders},
    };
    // Each subsystem finds the run's folders in its own options (the agent's are set with them).
    services.report.folders = settings.folders;
    services.snapshots.folders = settings.folders;
    services.studio.folders = settings.folders;
    return services;
}

}  // namespace tavrine::shell
