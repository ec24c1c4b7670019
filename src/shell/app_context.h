#pragma once
// The application context: the compiled-in configuration, the page's permission table, the
// embedded page and the script put into it. Built once before the window opens, read-only after.

#include <string>
#include <vector>

#include "core/json_fwd.h"
#include "core/result.h"
#include "maintenance/maintenance.h"
#include "platform/webview.h"
#include "shell/assets.h"
#include "shell/permissions.h"
#include "shell/program_settings.h"

namespace tavrine::shell {

struct WindowConfig {
    std::string label;
    platform::WindowSettings settings;
};

struct AppContext {
    std::string product_name;
    std::string version;  // checked to be a semantic version
    std::string identifier;
    std::vector<std::string> deep_link_schemes;
    std::string update_manifest_path;
    WindowConfig window;
    Permissions permissions;
    AssetTable assets;
    std::string bridge_script;
    // Only the page's own files and its inline theme script may run.
    std::string content_security_policy;
};

// The texts compiled into the program from config/ and the bridge script.
const char* app_config_text();
const char* permissions_text();
const char* bridge_script_text();

Result<AppContext> build_context(const std::vector<EmbeddedAsset>& assets);

// Builds the context on a thread with an 8 MiB stack and waits for it. The failures are the
// start-up's own texts ("unable to create thread with 8MiB stack…").
Result<AppContext> run_context_thread(const std::vector<EmbeddedAsset>& assets);

// The configured version's check at start-up: core/semver.h's rule.
bool is_semantic_version(const std::string& text);

// The application identifier of the compiled-in configuration.
std::string configured_identifier();
// The package version of the compiled-in configuration ("0.1.1").
std::string configured_version();
// The configuration's deep-link schemes ("tavrine-studio"), without building the whole context.
std::vector<std::string> configured_deep_link_schemes();

// The updater's settings: the compiled-in version, manifest path and switch, with the backend,
// key and program of this run.
maintenance::UpdateSettings configured_update_settings(const ProgramSettings& settings);

}  // namespace tavrine::shell
