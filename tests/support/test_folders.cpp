/*
 * Builds folder sets for tests without touching the real environment. folder_environment_under
 * answers lookups from a fixed map, folders_under resolves the program's folders from it, and
 * with_data and with_log fill a single field.
 */
#include "support/test_folders.h"

#include <map>
#include <optional>
#include <string>

namespace tavrine::test {

EnvironmentLookup folder_environment_under(const std::filesystem::path& home) {
    std::map<std::string, std::string> environment = {
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_STATE_HOME", (home / ".local/state").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
    };
    // The map is moved into the lambda, so the lookup owns it and outlives this call. Any other
    // name, XDG_CONFIG_HOME included, reads as unset.
    return [environment = std::move(environment)](const char* name) -> std::optional<std::string> {
        auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
}

Folders folders_under(const std::filesystem::path& home) {
    return resolve_folders(folder_environment_under(home), program_identifier);
}

Folders with_data(const std::filesystem::path& data) {
    Folders folders;
    folders.data = data;
    return folders;
}

// Every other field keeps its default, so the log sees only the given file or none.
storage::AppLog with_log(const std::optional<std::filesystem::path>& log_file) {
    Folders folders;
    folders.log_file = log_file;
    return storage::AppLog(folders);
}

}  // namespace tavrine::test
