#include "core/folders.h"

#include <initializer_list>

namespace tavrine {

namespace fs = std::filesystem;

namespace {

// Set, not empty and absolute: a relative folder would put files under the working folder.
std::optional<fs::path> absolute_folder(const EnvironmentLookup& lookup, const char* name) {
    auto value = lookup(name);
    if (!value || value->empty()) return std::nullopt;
    fs::path folder = *value;
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

std::optional<fs::path> first_absolute(const EnvironmentLookup& lookup,
                                       std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto folder = absolute_folder(lookup, name)) return folder;
    return std::nullopt;
}

std::optional<fs::path> log_file_of(const EnvironmentLookup& lookup) {
    // A variable that is set but empty or relative names no folder of its own: taking it would
    // put the log under the working folder, or nowhere while a later candidate is usable.
    std::optional<fs::path> base = first_absolute(lookup, {"LOCALAPPDATA", "USERPROFILE", "XDG_STATE_HOME"});
    if (!base)
        if (auto home = absolute_folder(lookup, "HOME")) base = *home / ".local" / "state";
    if (!base) return std::nullopt;
    return *base / "Tavrine Studio" / "logs" / "tavrine.log";
}

}  // namespace

Folders resolve_folders(const EnvironmentLookup& lookup, const std::string& identifier) {
    Folders folders;
    auto home = lookup("HOME");
    if (!home) home = lookup("USERPROFILE");
    folders.home = home.value_or("");
    folders.data = folders.home / "Documents" / "Ableton" / "User Library" / "Tavrine";

    if (auto data_home = absolute_folder(lookup, "XDG_DATA_HOME"))
        folders.app_data = *data_home / identifier;
    else if (auto home_only = absolute_folder(lookup, "HOME"))
        folders.app_data = *home_only / ".local" / "share" / identifier;
    else
        folders.app_data = folders.home / ".tavrine-studio";

    folders.log_file = log_file_of(lookup);

    folders.cache_root = first_absolute(lookup, {"LOCALAPPDATA", "XDG_CACHE_HOME"});
    if (!folders.cache_root && folders.home.is_absolute()) folders.cache_root = folders.home / ".cache";
    return folders;
}

}  // namespace tavrine
