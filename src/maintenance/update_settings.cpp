// Where the program's updates come from and what they replace.

#include "account/account.h"
#include "core/env.h"
#include "maintenance/maintenance.h"
#include "platform/paths.h"

#ifndef TAVRINE_UPDATE_KEY_DEFAULT
#define TAVRINE_UPDATE_KEY_DEFAULT ""
#endif

namespace tavrine::maintenance {

UpdateSettings program_update_settings(const std::string& version, const std::string& manifest_path,
                                       bool active) {
    UpdateSettings settings;
    settings.active = active;
    settings.current_version = version;
    if (std::string backend = account::backend_settings_from_env().url; !backend.empty())
        settings.manifest_url = backend + manifest_path;
    settings.public_key = env_var("TAVRINE_UPDATE_KEY").value_or(TAVRINE_UPDATE_KEY_DEFAULT);
    if (auto program = platform::executable_path(); program.ok()) settings.program = program.value();
    return settings;
}

}  // namespace tavrine::maintenance
