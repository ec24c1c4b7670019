// Removing the program's traces from the computer: what it put outside its own folder.

#include <algorithm>

#include "engine/engine.h"
#include "maintenance/maintenance.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "storage/made_folders.h"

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

// Each removal is best effort: what cannot be deleted stays and the next step goes on.
void remove_folder(const std::optional<fs::path>& folder, const RemovalActions& actions) {
    if (folder && removable(*folder)) (void)platform::remove_tree(*folder, actions.remove_entry);
}

// Every entry of the data folder but the one named exactly "snapshots" (and the removal's own
// mark, which goes once the rest has), through the removal that holds the folder.
void remove_data_entries(const storage::DataFolder& data, const storage::DataFolder::Removal& removal,
                         const RemovalActions& actions) {
    if (removable(data.root())) removal.empty(actions.remove_entry);
}

// Live's Remote Script of ours, beside the data folder.
std::optional<fs::path> remote_script_folder(const storage::DataFolder& data) {
    auto library = engine::user_library_dir(data.root());
    if (!library) return std::nullopt;
    return *library / "Remote Scripts" / "Tavrine";
}

std::optional<fs::path> parent_of(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    return path->parent_path();
}

// The folder of the uv cache and Python installations the uv environment points at; nothing
// when it would be the application data folder's fallback.
std::optional<fs::path> uv_cache_folder(const Folders& folders) {
    fs::path cache = engine::uv_cache_root(folders.app_data, folders.cache_root);
    if (cache == folders.app_data) return std::nullopt;
    return cache;
}

// Whether `folder` is the home or a folder around it.
bool holds_the_home(const fs::path& folder, const fs::path& home) {
    if (!home.is_absolute()) return false;
    const fs::path way = home.lexically_normal().lexically_relative(folder.lexically_normal());
    return !way.empty() && *way.begin() != "..";
}

// Whether `folder` is `place` or a folder around it.
bool on_the_way_to(const fs::path& folder, const std::optional<fs::path>& place) {
    if (!place) return false;
    const fs::path way = place->lexically_normal().lexically_relative(folder.lexically_normal());
    return !way.empty() && *way.begin() != "..";
}

// The folders the program's creations made, as the record beside the log lists them (its older
// lines, the log's alone, among them), deepest first: read before the log's folder, where the
// record lies, goes. Only those on the way to a folder the removal deletes, and never the home or
// a folder around it, whatever the record says.
std::vector<fs::path> folders_the_program_made(const Folders& folders,
                                               const std::vector<std::optional<fs::path>>& deleted) {
    std::vector<fs::path> made;
    for (fs::path& folder : storage::recorded_made_folders(folders.log_file)) {
        const bool ours = std::any_of(deleted.begin(), deleted.end(),
                                      [&](const auto& place) { return on_the_way_to(folder, place); });
        if (ours && removable(folder) && !holds_the_home(folder, folders.home))
            made.push_back(std::move(folder));
    }
    return made;
}

// Whether the folder, and each recorded folder above it, is still a folder and no link: nothing
// is removed through a link put on the way the program made.
bool still_as_made(const fs::path& folder, const std::vector<fs::path>& made) {
    for (fs::path way = folder; std::find(made.begin(), made.end(), way) != made.end();
         way = way.parent_path()) {
        auto info = platform::path_info(way, platform::FinalLink::Refuse);
        if (!info.ok() || info->kind != platform::PathKind::Folder) return false;
    }
    return true;
}

// Each of them goes, once the folders inside it are gone, if it is still a folder with nothing in it.
void remove_if_empty(const std::vector<fs::path>& made, const RemovalActions& actions) {
    for (const fs::path& folder : made) {
        if (!still_as_made(folder, made)) continue;
        auto listing = platform::list_folder(folder);
        if (listing.ok() && listing->entries.empty()) (void)actions.remove_entry(folder);
    }
}

// The uninstaller beside the program, told to wait for this program to end and to remove then
// the folders emptied above that nothing has written to since (the log, written to until the end,
// and the data folder, whose "snapshots" would keep it, among them).
std::vector<std::string> uninstaller_command(const fs::path& uninstall,
                                             const std::vector<std::optional<fs::path>>& emptied) {
    std::vector<std::string> argv{platform::path_argument(uninstall), "--after",
                                  std::to_string(platform::own_process_id())};
    for (const auto& folder : emptied) {
        if (!folder || !removable(*folder)) continue;
        argv.push_back("--if-empty");
        argv.push_back(platform::path_argument(*folder));
    }
    return argv;
}

}  // namespace

Result<json> remove_from_computer(const Folders& folders, const storage::DataFolder& data,
                                  const RemovalActions& actions) {
    // First, so that neither the agent's end (the page saves the conversation as its turn ends)
    // nor any other work, in this copy of the program or another on the same data folder, puts a
    // file back once it is deleted.
    storage::DataFolder::Removal removal = data.begin_removal();
    actions.sign_out();
    // The page stays to show the one error there is.
    auto program = platform::executable_path();
    if (program.ok() && actions.close_page) actions.close_page();
    remove_folder(remote_script_folder(data), actions);
    remove_data_entries(data, removal, actions);
    removal.finish();
    const std::optional<fs::path> app_data = folders.app_data;
    const auto uv_cache = uv_cache_folder(folders);
    const auto log_folder = parent_of(folders.log_file);
    const std::vector<fs::path> made = folders_the_program_made(
        folders, {data.root(), remote_script_folder(data), app_data, uv_cache, log_folder});
    remove_folder(app_data, actions);
    remove_folder(uv_cache, actions);
    remove_folder(log_folder, actions);
    remove_if_empty(made, actions);

    if (!program.ok()) return std::move(program).take_error();
    std::vector<std::optional<fs::path>> emptied{data.root(), app_data, uv_cache, log_folder,
                                                 parent_of(log_folder)};
    for (const fs::path& folder : made)
        if (still_as_made(folder, made)) emptied.emplace_back(folder);
    if (fs::path uninstall = program->parent_path() / "uninstall"; platform::exists(uninstall))
        (void)platform::start_detached(uninstaller_command(uninstall, emptied),
                                       platform::DetachedErrors::Shared);
    actions.exit();
    return json(nullptr);
}

}  // namespace tavrine::maintenance
