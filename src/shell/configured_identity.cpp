#include "core/json_text.h"
#include "shell/app_context.h"

namespace tavrine::shell {

std::string configured_identifier() {
    auto config = parse_json_text(app_config_text());
    return config && config->is_object() ? config->value("identifier", "") : "";
}

std::string configured_version() {
    auto config = parse_json_text(app_config_text());
    return config && config->is_object() ? config->value("version", "") : "";
}

maintenance::UpdateSettings configured_update_settings(const ProgramSettings& settings) {
    const std::string& backend = settings.backend.url;
    auto config = parse_json_text(app_config_text());
    if (!config || !config->is_object())
        return maintenance::program_update_settings("", "", false, backend, settings.update_key);
    json updater = config->value("updater", json::object());
    if (!updater.is_object()) updater = json::object();
    return maintenance::program_update_settings(config->value("version", ""),
                                                updater.value("manifest_path", ""),
                                                updater.value("active", false), backend, settings.update_key);
}

}  // namespace tavrine::shell
