#include "support/test_folders.h"

#include <map>
#include <optional>
#include <string>

namespace tavrine::test {

Folders folders_under(const std::filesystem::path& home) {
    const std::map<std::string, std::string> environment = {
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_STATE_HOME", (home / ".local/state").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
    };
    return resolve_folders(
        [&environment](const char* name) -> std::optional<std::string> {
            auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        },
        program_identifier);
}

}  // namespace tavrine::test
