#include <atomic>
#include <string_view>

#include "engine/engine.h"
#include "engine/engine_install.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace tavrine::engine {

namespace fs = std::filesystem;

namespace {

// ENGINE_PATHS: set at most once (by install_engine_files on the main thread at start-up) and
// never changed or freed afterwards, so readers on any thread load it without a lock and never
// wait. Takes part in no lock order.
std::atomic<const EnginePaths*> ENGINE_PATHS{nullptr};

std::optional<fs::path> absolute_or_nothing(std::string_view text) {
    fs::path candidate = platform::path_from_utf8(text);
    if (candidate.empty() || !candidate.is_absolute()) return std::nullopt;
    return candidate;
}

}  // namespace

std::optional<EnginePaths> engine_paths() {
    const EnginePaths* paths = ENGINE_PATHS.load(std::memory_order_acquire);
    if (paths == nullptr) return std::nullopt;
    return *paths;
}

bool is_engine_kit(const fs::path& folder) {
    return !folder.empty() && platform::exists(folder / "tavrine_server.py");
}

std::optional<fs::path> kit_dir(const std::optional<EnginePaths>& paths, const NamedKit& named,
                                const storage::DataFolder& data, const fs::path& home) {
    if (paths) return paths->engine_dir;
    // A relative candidate would name a folder inside whatever the working folder happens to be.
    if (named)
        if (auto kit = absolute_or_nothing(*named)) return kit;
    if (auto install = data.read(data.root() / "install.json"))
        if (install->is_object() && install->contains("kit") && (*install)["kit"].is_string())
            if (auto kit = absolute_or_nothing((*install)["kit"].get<std::string>()))
                if (is_engine_kit(*kit)) return kit;
    if (home.is_absolute()) return home / "Downloads" / "Tavrine";
    return std::nullopt;
}

std::optional<fs::path> kit_dir(const NamedKit& named, const storage::DataFolder& data,
                                const fs::path& home) {
    return kit_dir(engine_paths(), named, data, home);
}

Status install_engine_files(const std::optional<fs::path>& resource_dir, const fs::path& app_data,
                            const std::optional<fs::path>& kit) {
    if (ENGINE_PATHS.load(std::memory_order_acquire) != nullptr) return {};
    auto prepared = TRY(prepare_engine_files(resource_dir, app_data, kit));
    auto* cell = new EnginePaths(std::move(prepared));
    const EnginePaths* expected = nullptr;
    if (!ENGINE_PATHS.compare_exchange_strong(expected, cell, std::memory_order_acq_rel)) delete cell;
    return {};
}

}  // namespace tavrine::engine
