#include "shell/app_context.h"

#include <fmt/format.h>

#include <memory>
#include <string_view>

#include "core/json_text.h"
#include "core/semver.h"
#include "platform/thread.h"

namespace tavrine::shell {

namespace {

constexpr size_t context_thread_stack = 8 * 1024 * 1024;

// The configured policy with the inline scripts' hashes put in at its mark, each after a blank,
// so exactly those may run beside the page's own files.
std::string policy_for(std::string configured, const std::vector<std::string>& inline_hashes) {
    constexpr std::string_view mark = "{inline_script_hashes}";
    std::string hashes;
    for (const auto& hash : inline_hashes) hashes += " '" + hash + "'";
    if (auto at = configured.find(mark); at != std::string::npos) configured.replace(at, mark.size(), hashes);
    return configured;
}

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

}  // namespace

bool is_semantic_version(const std::string& text) {
    return parse_semver(text).has_value();
}

Result<AppContext> build_context(const std::vector<EmbeddedAsset>& assets) {
    auto config = parse_json_text(app_config_text());
    if (!config || !config->is_object()) return error("The application configuration cannot be read.");
    auto table = parse_json_text(permissions_text());
    if (!table) return error("The permission table cannot be read.");
    Permissions permissions = TRY(Permissions::from_json(*table));

    AppContext context{
        config->value("product_name", ""),
        config->value("version", ""),
        config->value("identifier", ""),
        config->value("deep_link", json::object()).value("schemes", std::vector<std::string>{}),
        config->value("updater", json::object()).value("manifest_path", ""),
        window_config(config->value("window", json::object())),
        std::move(permissions),
        AssetTable(assets),
        bridge_script_text(),
        policy_for(config->value("content_security_policy", ""), inline_script_hashes()),
    };
    if (!is_semantic_version(context.version))
        return error(fmt::format("the version {} is not a semantic version", context.version));
    return context;
}

Result<AppContext> run_context_thread(const std::vector<EmbeddedAsset>& assets) {
    std::unique_ptr<Result<AppContext>> result;
    Status ran = platform::run_with_stack(context_thread_stack, [&] {
        try {
            result = std::make_unique<Result<AppContext>>(build_context(assets));
        } catch (...) {
            result.reset();
        }
    });
    if (!ran.ok()) return error("unable to create thread with 8MiB stack: " + ran.error());
    if (!result) return error("The generated context failed during creation.");
    return std::move(*result);
}

}  // namespace tavrine::shell
