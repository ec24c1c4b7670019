#pragma once
// The setup hook: once the window is open, find the engine's folders, install the engine or
// report why it cannot, and start the program's background work. Nothing it starts is waited for.

#include <filesystem>
#include <optional>
#include <string>

#include "shell/app_handle.h"
#include "shell/deep_links.h"
#include "shell/services.h"

namespace tavrine::shell {

// The three folders the engine set-up needs.
struct SetupFolders {
    std::optional<std::filesystem::path> resources;
    std::filesystem::path app_data;
    std::optional<std::filesystem::path> kit;
};

// The named resource folder, else the platform's (none when unknown); the run's application data
// folder; the kit folder (engine::kit_dir with the named kit) only when it holds
// "tavrine_server.py".
SetupFolders setup_folders(const Services& services);

// Runs the hook with the program's services, which must outlive the process's threads. Threads
// it cannot start stop the program with "failed to spawn thread…".
void on_setup(AppHandle& app, DeepLinkService& deep_links, const Services& services);

}  // namespace tavrine::shell
