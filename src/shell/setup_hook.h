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

// The kit folder the engine is set up from: engine::kit_dir with the run's engine and the named
// kit, only when it holds "tavrine_server.py".
std::optional<std::filesystem::path> usable_kit_dir(const engine::InstalledEngine& engine,
                                                    const engine::NamedKit& kit,
                                                    const storage::DataFolder& data,
                                                    const std::filesystem::path& home);

// Runs the hook with the program's services, which must outlive the process's threads. Threads
// it cannot start stop the program with "failed to spawn thread…".
void on_setup(AppHandle& app, DeepLinkService& deep_links, const Services& services);

}  // namespace tavrine::shell
