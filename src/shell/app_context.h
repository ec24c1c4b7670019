#pragma once
// The application context: the compiled-in configuration, the page's permission table, the
// embedded page and the script put into it. Built once before the window opens, read-only after.

#include <string>
#include <vector>

#include "core/result.h"
#include "shell/assets.h"
#include "shell/compiled_config.h"
#include "shell/permissions.h"

namespace tavrine::shell {

struct AppContext {
    CompiledConfig config;
    Permissions permissions;
    AssetTable assets;
    std::string bridge_script;
};

// The texts compiled into the program from config/ and the bridge script.
const char* app_config_text();
const char* permissions_text();
const char* bridge_script_text();

Result<AppContext> build_context(const CompiledConfig& config, const std::vector<EmbeddedAsset>& assets);

// Builds the context on a thread with an 8 MiB stack and waits for it. The failures are the
// start-up's own texts ("unable to create thread with 8MiB stack…").
Result<AppContext> run_context_thread(const CompiledConfig& config, const std::vector<EmbeddedAsset>& assets);

}  // namespace tavrine::shell
