#include "shell/app_context.h"

#include "core/json_text.h"

namespace tavrine::shell {

std::string configured_identifier() {
    auto config = parse_json_text(app_config_text());
    return config && config->is_object() ? config->value("identifier", "") : "";
}

std::string configured_version() {
    auto config = parse_json_text(app_config_text());
    return config && config->is_object() ? config->value("version", "") : "";
}

maintenance::UpdateSettings configured_update_settings() {
    auto config = parse_json_text(app_config_text());
    if (!config || !config->is_object()) return maintenance::program_update_settings("", "", false);
    json updater = config->value("updater", json::object());
    if (!updater.is_object()) updater = json::object();
    return maintenance::program_update_settings(
        config->value("version", ""), updater.value("manifest_path", ""), updater.value("active", false));
}

}  // namespace tavrine::shell
