#include "shell/compiled_config.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json_text.h"
#include "core/semver.h"
#include "shell/app_context.h"

namespace tavrine::shell {

namespace {

constexpr const char* unreadable_text = "The application configuration cannot be read.";

// Whether `value` can be read as a T, exactly as the JSON library's get<T> would take it.
template <typename T>
bool readable_as(const json& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value.is_string();
    } else if constexpr (std::is_same_v<T, bool>) {
        return value.is_boolean();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (!value.is_array()) return false;
        for (const json& item : value)
            if (!item.is_string()) return false;
        return true;
    } else {
        static_assert(std::is_arithmetic_v<T>);
        return value.is_number() || value.is_boolean();
    }
}

// The member `key` of `object` as a T: `fallback` when it is absent, nothing when it holds another type.
template <typename T>
std::optional<T> member_or(const json& object, const char* key, T fallback) {
    auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (!readable_as<T>(*found)) return std::nullopt;
    return found->get<T>();
}

// The member `key` of `object` that must be an object when present: an empty one when absent.
std::optional<json> section(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return json::object();
    if (!found->is_object()) return std::nullopt;
    return *found;
}

// The configuration's "window"; what it leaves out keeps the window's own value. Nothing when a
// member has the wrong type.
std::optional<WindowConfig> window_config(const json& window) {
    platform::WindowSettings settings;
    auto title = member_or(window, "title", settings.title);
    auto width = member_or(window, "width", settings.width);
    auto height = member_or(window, "height", settings.height);
    auto min_width = member_or(window, "min_width", settings.min_width);
    auto min_height = member_or(window, "min_height", settings.min_height);
    auto label = member_or(window, "label", std::string("main"));
    if (!title || !width || !height || !min_width || !min_height || !label) return std::nullopt;
    settings.title = *title;
    settings.width = *width;
    settings.height = *height;
    settings.min_width = *min_width;
    settings.min_height = *min_height;
    const json background = window.value("background", json::array());
    // Only an array has colour parts to read; null and an empty object have none, like an empty array.
    if (!background.is_array() && !background.empty()) return std::nullopt;
    for (size_t i = 0; i < 4 && i < background.size(); ++i) {
        if (!readable_as<unsigned char>(background[i])) return std::nullopt;
        settings.background[i] = background[i].get<unsigned char>();
    }
    return WindowConfig{*label, settings};
}

// Nothing when a member has the wrong type.
std::optional<CompiledConfig> record_of(const json& config) {
    auto deep_link = section(config, "deep_link");
    auto updater = section(config, "updater");
    auto window_section = section(config, "window");
    if (!deep_link || !updater || !window_section) return std::nullopt;
    auto product_name = member_or(config, "product_name", std::string());
    auto version = member_or(config, "version", std::string());
    auto identifier = member_or(config, "identifier", std::string());
    auto schemes = member_or(*deep_link, "schemes", std::vector<std::string>{});
    auto manifest_path = member_or(*updater, "manifest_path", std::string());
    auto active = member_or(*updater, "active", false);
    auto window = window_config(*window_section);
    auto policy = member_or(config, "content_security_policy", std::string());
    if (!product_name || !version || !identifier || !schemes || !manifest_path || !active || !window ||
        !policy)
        return std::nullopt;
    return CompiledConfig{
        .product_name = std::move(*product_name),
        .version = std::move(*version),
        .identifier = std::move(*identifier),
        .deep_link_schemes = std::move(*schemes),
        .update_manifest_path = std::move(*manifest_path),
        .updates_active = *active,
        .window = std::move(*window),
        .content_security_policy = std::move(*policy),
    };
}

}  // namespace

bool is_semantic_version(const std::string& text) {
    return parse_semver(text).has_value();
}

Result<CompiledConfig> read_compiled_config(std::string_view text) {
    auto config = parse_json_text(text);
    if (!config || !config->is_object()) return error(unreadable_text);
    auto record = record_of(*config);
    if (!record) return error(unreadable_text);
    if (!is_semantic_version(record->version))
        return error(fmt::format("the version {} is not a semantic version", record->version));
    return std::move(*record);
}

Result<CompiledConfig> compiled_config() {
    return read_compiled_config(app_config_text());
}

}  // namespace tavrine::shell
