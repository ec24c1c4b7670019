// Where the program's updates come from and what they replace.

#include "maintenance/maintenance.h"
#include "platform/paths.h"

#ifndef TAVRINE_UPDATE_KEY_DEFAULT
// Without a key given at build time the built-in key is empty, which Updater::obtain answers as
// updates not set up.
#define TAVRINE_UPDATE_KEY_DEFAULT ""
#endif

namespace tavrine::maintenance {

std::string built_in_update_key() {
    return TAVRINE_UPDATE_KEY_DEFAULT;
}

UpdateSettings program_update_settings(const std::string& version, const std::string& manifest_path,
                                       bool active, const std::string& backend_url,
                                       const std::string& public_key) {
    UpdateSettings settings;
    settings.active = active;
    settings.current_version = version;
    // Joined by plain concatenation, with no separator added; without a backend address the
    // manifest address is not set.
    if (!backend_url.empty()) settings.manifest_url = backend_url + manifest_path;
    settings.public_key = public_key;
    // When the executable's path cannot be read, program keeps its default; a path that is not
    // absolute makes download_and_install refuse and check skip clearing install debris.
    if (auto program = platform::executable_path(); program.ok()) settings.program = program.value();
    return settings;
}

}  // namespace tavrine::maintenance
