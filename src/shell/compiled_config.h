#pragma once
// The configuration compiled into the program (config/app.json): read once where the program
// starts (run(), the headless host's entry) and handed, as this one record, to what needs it: the
// folders' identifier, the services' version and updater, the window's context, the deep links.
//
// Thread-safety: a plain record, constant once read; any thread may read it.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/webview.h"

namespace tavrine::shell {

struct WindowConfig {
    std::string label;
    platform::WindowSettings settings;
};

struct CompiledConfig {
    std::string product_name;
    std::string version;  // checked to be a semantic version
    std::string identifier;
    std::vector<std::string> deep_link_schemes;
    std::string update_manifest_path;
    bool updates_active = false;
    WindowConfig window;
    // Served with every page file: only the page's own files may run, no inline script.
    std::string content_security_policy;
};

// The record of a configuration's text. A text that is not a JSON object, a member of the wrong
// type (a scheme that is not text among them) or a version that is not semantic is refused:
// "The application configuration cannot be read." or the version's own sentence.
Result<CompiledConfig> read_compiled_config(std::string_view text);

// The record of the configuration compiled into the program.
Result<CompiledConfig> compiled_config();

// The configured version's check: core/semver.h's rule.
bool is_semantic_version(const std::string& text);

}  // namespace tavrine::shell
