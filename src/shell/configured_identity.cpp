/*
 * Reads single members of the compiled configuration text. Each function parses app_config_text()
 * afresh, so there is no shared state and no call order. When the text is not a JSON object, each
 * function answers an empty value or the defaults instead of failing.
 */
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

std::vector<std::string> configured_deep_link_schemes() {
    auto config = parse_json_text(app_config_text());
    if (!config || !config->is_object()) return {};
    // A missing or non-object "deep_link", a non-array "schemes" and non-text entries all shrink
    // the answer: {"deep_link":{"schemes":["a",1]}} gives just "a".
    const json deep_link = config->value("deep_link", json::object());
    const json schemes = deep_link.is_object() ? deep_link.value("schemes", json::array()) : json::array();
    std::vector<std::string> names;
    if (schemes.is_array())
        for (const auto& scheme : schemes)
            if (scheme.is_string()) names.push_back(scheme.get<std::string>());
    return names;
}

maintenance::UpdateSettings configured_update_settings(const ProgramSettings& settings) {
    const std::string& backend = settings.backend.url;
    auto config = parse_json_text(app_config_text());
    if (!config || !config->is_object())
        return maintenance::program_update_settings("", "", false, backend, settings.update_key);
    json updater = config->value("updater", json::object());
    // A non-object "updater" is read as empty, so its members fall back to "" and false.
    if (!updater.is_object()) updater = json::object();
    return maintenance::program_update_settings(config->value("version", ""),
                                                updater.value("manifest_path", ""),
                                                updater.value("active", false), backend, settings.update_key);
}

}  // namespace tavrine::shell
