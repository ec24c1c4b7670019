#pragma once
// tavrine-dispatch: the real command table without a window. It reads one JSON request per line
// ({"id", "cmd", "args"}) and writes one JSON line per answer ({"id", "ok": value} or
// {"id", "error": text}) and per event ({"event", "payload"}), answering asynchronous commands as
// they finish. A line longer than the bridge's limit (max_page_message_bytes, shell/bridge.h) is
// answered {"id": null, "error": oversized_message_text} unread, and the next line is served.
// Synchronous commands run on the host's main loop, ordered ones one at a time in
// the order of their requests and network ones in their own order beside them, as in the window.

#include <optional>
#include <string>

#include "shell/compiled_config.h"

namespace tavrine::shell {

struct HeadlessOptions {
    // Run the setup hook once before the first request, as the window does when it opens.
    bool run_setup = false;
    // The deep link the host was started with, kept as the start's current URL as the window
    // keeps its own; a restart after an update drops it.
    std::optional<std::string> start_link;
};

// True when `argument` is a deep link of the configured schemes, as a start may carry one.
bool is_start_link(const std::string& argument, const CompiledConfig& config);

// Serves standard input until it ends and every request has been answered; answers the exit
// status. `config` is the compiled configuration the entry read.
int run_headless_host(const HeadlessOptions& options, const CompiledConfig& config);

}  // namespace tavrine::shell
