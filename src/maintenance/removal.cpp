// Removing the program's traces from the computer: what it put outside its own folder.

#include <system_error>

#include "core/data_dir.h"
#include "core/log_policy.h"
#include "core/path_exists.h"
#include "engine/engine.h"
#include "maintenance/maintenance.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace tavrine::maintenance {

namespace fs = std::filesystem;

namespace {

// Only folders that cannot be the whole disk, a top folder or a path relative to the working
// folder: absolute, two elements or more below the root, no "..".
bool removable(const fs::path& folder) {
    if (!folder.is_absolute()) return false;
    int depth = 0;
    for (const auto& element : folder.relative_path()) {
        if (element == "..") return false;
        if (!element.empty() && element != ".") ++depth;
    }
    return depth >= 2;
}

// Deletes the entry and, for a real folder, everything in it, going on past what cannot be
// deleted. A link is removed as a link: nothing it points to is touched.
void remove_tree(const fs::path& path) {
    std::error_code failure;
    auto status = fs::symlink_status(path, failure);
    if (failure) return;
    if (fs::is_directory(status)) {
        for (fs::directory_iterator entry(path, failure), end; !failure && entry != end;
             entry.increment(failure))
            remove_tree(entry->path());
    }
    fs::remove(path, failure);
}

void remove_folder(const std::optional<fs::path>& folder) {
    if (folder && removable(*folder)) remove_tree(*folder);
}

// Every entry of the data folder but the one named exactly "snapshots".
void remove_data_entries(const fs::path& data) {
    if (!removable(data)) return;
    std::error_code failure;
    for (fs::directory_iterator entry(data, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        if (entry->path().filename() == "snapshots") continue;
        remove_tree(entry->path());
    }
}

std::optional<fs::path> parent_of(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    return path->parent_path();
}

// The folder of the uv cache and Python installations the uv environment points at; nothing
// when it would be the application data folder's fallback.
std::optional<fs::path> uv_cache_folder(const std::optional<fs::path>& app_data) {
    if (!app_data) return std::nullopt;
    fs::path cache = engine::uv_cache_root(*app_data);
    if (cache == *app_data) return std::nullopt;
    return cache;
}

}  // namespace

Result<json> remove_from_computer(const std::string& identifier, const RemovalActions& actions) {
    actions.sign_out();
    if (auto library = engine::user_library_dir()) remove_folder(*library / "Remote Scripts" / "Tavrine");
    remove_data_entries(data_dir());
    const auto app_data = platform::app_data_dir(identifier);
    remove_folder(app_data);
    remove_folder(uv_cache_folder(app_data));
    remove_folder(parent_of(log_file_path()));

    fs::path program = TRY(platform::executable_path());
    if (fs::path uninstall = program.parent_path() / "uninstall"; path_exists(uninstall))
        (void)platform::start_detached({platform::path_argument(uninstall)});
    actions.exit();
    return json(nullptr);
}

}  // namespace tavrine::maintenance
