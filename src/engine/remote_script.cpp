#include "engine/remote_script.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "platform/files.h"
#include "platform/folder_listing.h"

namespace tavrine::engine {

namespace fs = std::filesystem;

namespace {

Error write_failed(const std::string& system_text) {
    return error("Could not write Tavrine's script into Live's User Library: " + system_text);
}

// Each write's own temporary, "__init__.py.tmp-Ab12Cd": two copies of the program that bring the
// script up to date at once never touch each other's.
constexpr std::string_view temporary_prefix = "__init__.py.tmp-";
// The one temporary every write went through in older versions.
constexpr std::string_view old_temporary = "__init__.py.tmp";

// The Remote Script is a few kilobytes; a larger file at its place is not one of ours.
constexpr std::size_t max_script_bytes = 16 * 1024 * 1024;

std::optional<std::string> read_bytes(const fs::path& path) {
    auto bytes = platform::read_file(path, max_script_bytes);
    if (!bytes.ok()) return std::nullopt;
    return std::move(bytes).value();
}

// Whether a folder holds any entry not named in `ours`; a folder that cannot be read holds nothing.
bool holds_other_than(const fs::path& folder, std::initializer_list<std::string_view> ours) {
    auto listing = platform::list_folder(folder);
    if (!listing.ok()) return false;
    for (const auto& entry : listing.value().entries)
        if (std::find(ours.begin(), ours.end(), entry.name) == ours.end()) return true;
    return false;
}

// What killed writes left in the script's folder: the old fixed temporary, and temporaries of
// ours that no write holds any more (one being written now is held, and stays).
void sweep_temporaries(const fs::path& folder) {
    auto listing = platform::list_folder(folder);
    if (!listing.ok()) return;
    for (const auto& entry : listing->entries) {
        if (entry.kind == platform::EntryKind::Folder) continue;
        if (entry.name == old_temporary || platform::is_unique_temporary_name(entry.name, temporary_prefix))
            (void)platform::remove_unless_held(platform::entry_path(folder, entry));
    }
}

// The program's own data folder lies inside the User Library, so writing it creates the User
// Library on a computer that never had Live. The folder is Live's only when something besides
// what the program writes there is in it: besides the data folder, and besides "Remote Scripts"
// unless that holds a script other than ours (our removal leaves it empty).
bool live_put_things_in(const fs::path& user_library, const storage::DataFolder& data) {
    const std::string data_folder = data.root().filename().string();
    if (holds_other_than(user_library, {data_folder, "Remote Scripts"})) return true;
    return holds_other_than(user_library / "Remote Scripts", {"Tavrine"});
}

}  // namespace

std::optional<fs::path> user_library_dir(const fs::path& root) {
    if (!root.is_absolute() || !root.has_parent_path()) return std::nullopt;
    return root.parent_path();
}

Result<std::optional<std::string>> install_live_script(const storage::DataFolder& data,
                                                       const std::optional<EnginePaths>& paths) {
    using Answer = std::optional<std::string>;
    if (!paths || !paths->shipped) return Answer{};
    const std::optional<fs::path> found = user_library_dir(data.root());
    if (!found || !platform::exists(*found)) return Answer{};
    const fs::path& user_library = *found;
    auto script = read_bytes(paths->engine_dir / "live" / "Tavrine" / "__init__.py");
    if (!script) return Answer{};

    fs::path folder = user_library / "Remote Scripts" / "Tavrine";
    fs::path target = folder / "__init__.py";
    sweep_temporaries(folder);
    auto installed = read_bytes(target);
    if (installed && *installed == *script) return Answer{};
    // A script of ours already there is kept up to date; a first one goes only where Live is.
    if (!installed && !live_put_things_in(user_library, data)) return Answer{};

    if (Status created = data.create_recorded_folders(folder); !created.ok())
        return write_failed(created.error());
    if (installed) (void)platform::copy_file(target, folder / "__init__.py.previous");
    if (auto written = platform::replace_file_alone(target, temporary_prefix, *script); !written.ok())
        return write_failed(written.error());
    (void)platform::remove_tree(folder / "__pycache__");
    return Answer{installed ? "updated" : "installed"};
}

}  // namespace tavrine::engine
