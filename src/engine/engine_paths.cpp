#include <atomic>
#include <string_view>

#include "engine/engine.h"
#include "engine/engine_install.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace tavrine::engine {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_or_nothing(std::string_view text) {
    fs::path candidate = platform::path_from_utf8(text);
    if (candidate.empty() || !candidate.is_absolute()) return std::nullopt;
    return candidate;
}

}  // namespace

// The record's one cell, shared by every copy: set at most once (by install_engine_files on the
// main thread at start-up) and never changed afterwards, so readers on any thread load it without
// a lock and never wait; freed with the last copy, after every reader is done. Takes part in no
// lock order.
struct InstalledEngine::Cell {
    std::atomic<const EnginePaths*> paths{nullptr};
    Cell() = default;
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;
    ~Cell() { delete paths.load(std::memory_order_acquire); }
};

InstalledEngine::InstalledEngine() : cell_(std::make_shared<Cell>()) {}

std::optional<EnginePaths> InstalledEngine::paths() const {
    const EnginePaths* paths = cell_->paths.load(std::memory_order_acquire);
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

std::optional<fs::path> kit_dir(const InstalledEngine& engine, const NamedKit& named,
                                const storage::DataFolder& data, const fs::path& home) {
    return kit_dir(engine.paths(), named, data, home);
}

Status install_engine_files(const InstalledEngine& engine, const std::optional<fs::path>& resource_dir,
                            const fs::path& app_data, const std::optional<fs::path>& kit) {
    std::atomic<const EnginePaths*>& cell = engine.cell_->paths;
    if (cell.load(std::memory_order_acquire) != nullptr) return {};
    auto prepared = TRY(prepare_engine_files(resource_dir, app_data, kit));
    auto* paths = new EnginePaths(std::move(prepared));
    const EnginePaths* expected = nullptr;
    if (!cell.compare_exchange_strong(expected, paths, std::memory_order_acq_rel)) delete paths;
    return {};
}

}  // namespace tavrine::engine
