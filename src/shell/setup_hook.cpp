#include "shell/setup_hook.h"

#include <iostream>
#include <system_error>
#include <thread>

#include "assistant/assistant.h"
#include "core/blocking_pool.h"
#include "core/json_text.h"
#include "core/thread_guard.h"
#include "engine/engine.h"
#include "maintenance/maintenance.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/utf8_path.h"
#include "shell/app_context.h"
#include "snapshots/snapshots.h"
#include "storage/json_file.h"
#include "storage/made_folders.h"

namespace tavrine::shell {

namespace {

template <typename Work>
void start_detached(Work&& work) {
    try {
        std::thread([work = std::forward<Work>(work)] { run_guarded("background", work); }).detach();
    } catch (const std::system_error& failure) {
        std::cerr << "failed to spawn thread: " << failure.what() << std::endl;
        platform::exit_now(101);
    }
}

}  // namespace

std::optional<std::filesystem::path> usable_kit_dir(const engine::InstalledEngine& engine,
                                                    const engine::NamedKit& kit,
                                                    const storage::DataFolder& data,
                                                    const std::filesystem::path& home) {
    auto found = engine::kit_dir(engine, kit, data, home);
    if (found && engine::is_engine_kit(*found)) return found;
    return std::nullopt;
}

void on_setup(AppHandle& app, DeepLinkService& deep_links, const Services& services) {
    EventEmitter& events = app.events();

    // The named resource folder, else the platform's (none when unknown).
    const auto resources = services.resource_dir ? services.resource_dir : platform::resource_dir();
    // Made here, recorded, so that the removal also takes away the folders above it it made.
    if (services.folders.app_data.is_absolute())
        (void)storage::create_recorded_folders(services.folders.app_data, services.folders);
    Status installed = engine::install_engine_files(
        services.engine, resources, services.folders.app_data,
        usable_kit_dir(services.engine, services.kit, services.data, services.folders.home));
    if (installed.ok())
        start_detached([&events, &services] {
            engine::engine_status_thread(events, services.engine,
                                         engine_folders(services.folders, services.log), services.log,
                                         services.data);
        });
    else
        engine::emit_engine_status(events, services.log,
                                   json{{"message", installed.error()}, {"setup", "error"}});

    // Checks at once, then every six hours, on a worker of the pool for the program's life.
    // Its news is kept too: the page, still loading, may not listen yet when the first is told.
    BlockingPool::shared().submit([&events, &services] {
        maintenance::UpdateNewsEmitter news(*services.update_news, events);
        maintenance::update_check_loop([&services] { return services.update; }, news);
    });

    deep_links.listen([&events](const json& urls) { forward_deep_links(urls, events); });

    start_detached([&services] { snapshots::auto_snapshot_loop(services.snapshots); });

    // Writes killed in an earlier run left their temporaries: in the data folder and in threads/
    // they are found here (chats/ drops its own when listed, a snapshot project its index's when a
    // take records).
    BlockingPool::shared().submit([data = services.data] {
        data.discard_temporaries(data.root());
        assistant::discard_killed_thread_writes(data);
    });
}

}  // namespace tavrine::shell
