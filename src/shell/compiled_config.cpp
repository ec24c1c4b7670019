#include "shell/compiled_config.h"

#include <fmt/format.h>

#include "core/json_text.h"
#include "core/semver.h"
#include "shell/app_context.h"

namespace tavrine::shell {

namespace {

constexpr const char* unreadable_text = "The application configuration cannot be read.";

// The configuration's "window"; what it leaves out keeps the window's own value.
WindowConfig window_config(const json& window) {
    platform::WindowSettings settings;
    settings.title = window.value("title", settings.title);
    settings.width = window.value("width", settings.width);
    settings.height = window.value("height", settings.height);
    settings.min_width = window.value("min_width", settings.min_width);
    settings.min_height = window.value("min_height", settings.min_height);
    auto background = window.value("background", json::array());
    for (size_t i = 0; i < 4 && i < background.size(); ++i)
        settings.background[i] = background[i].get<unsigned char>();
    return WindowConfig{window.value("label", "main"), settings};
}

// Throws the JSON library's type error on a member of the wrong type; read_compiled_config turns
// that into its one sentence.
CompiledConfig record_of(const json& config) {
    const json deep_link = config.value("deep_link", json::object());
    const json updater = config.value("updater", json::object());
    return CompiledConfig{
        .product_name = config.value("product_name", ""),
        .version = config.value("version", ""),
        .identifier = config.value("identifier", ""),
        .deep_link_schemes = deep_link.value("schemes", std::vector<std::string>{}),
        .update_manifest_path = updater.value("manifest_path", ""),
        .updates_active = updater.value("active", false),
        .window = window_config(config.value("window", json::object())),
        .content_security_policy = config.value("content_security_policy", ""),
    };
}

}  // namespace

bool is_semantic_version(const std::string& text) {
    return parse_semver(text).has_value();
}

Result<CompiledConfig> read_compiled_config(std::string_view text) {
    auto config = parse_json_text(text);
    if (!config || !config->is_object()) return error(unreadable_text);
    CompiledConfig record;
    try {
        record = record_of(*config);
    } catch (const json::exception&) {
        return error(unreadable_text);
    }
    if (!is_semantic_version(record.version))
        return error(fmt::format("the version {} is not a semantic version", record.version));
    return record;
}

Result<CompiledConfig> compiled_config() {
    return read_compiled_config(app_config_text());
}

}  // namespace tavrine::shell
