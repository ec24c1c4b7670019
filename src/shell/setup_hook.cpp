#include "shell/setup_hook.h"

#include <iostream>
#include <system_error>
#include <thread>

#include "core/blocking_pool.h"
#include "core/data_dir.h"
#include "core/json_text.h"
#include "engine/engine.h"
#include "maintenance/maintenance.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/utf8_path.h"
#include "shell/app_context.h"
#include "snapshots/snapshots.h"

namespace tavrine::shell {

namespace {

template <typename Work>
void start_detached(Work&& work) {
    try {
        std::thread(std::forward<Work>(work)).detach();
    } catch (const std::system_error& failure) {
        std::cerr << "failed to spawn thread: " << failure.what() << std::endl;
        platform::exit_now(101);
    }
}

}  // namespace

std::filesystem::path app_data_folder(const std::string& identifier) {
    if (auto app_data = platform::app_data_dir(identifier)) return *app_data;
    return platform::path_from_utf8(home_dir()) / ".tavrine-studio";
}

SetupFolders setup_folders(const std::string& identifier) {
    SetupFolders folders;
    folders.resources = platform::resource_dir();
    folders.app_data = app_data_folder(identifier);
    if (auto kit = engine::kit_dir(); kit && engine::is_engine_kit(*kit)) folders.kit = *kit;
    return folders;
}

void on_setup(AppHandle& app, DeepLinkService& deep_links, const std::string& identifier) {
    SetupFolders folders = setup_folders(identifier);
    EventEmitter& events = app.events();

    Status installed = engine::install_engine_files(folders.resources, folders.app_data, folders.kit);
    if (installed.ok())
        start_detached([&events] { engine::engine_status_thread(events); });
    else
        engine::emit_engine_status(events, json{{"message", installed.error()}, {"setup", "error"}});

    // Checks at once, then every six hours, on a worker of the pool for the program's life.
    BlockingPool::shared().submit(
        [&events] { maintenance::update_check_loop([] { return configured_update_settings(); }, events); });

    deep_links.listen([&events](const json& urls) { forward_deep_links(urls, events); });

    start_detached([] { snapshots::auto_snapshot_loop(); });
}

}  // namespace tavrine::shell
