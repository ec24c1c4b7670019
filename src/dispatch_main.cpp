// tavrine-dispatch: the command table without a window, one JSON request per line.
#include <cstring>
#include <iostream>

#include "platform/process.h"
#include "shell/headless_host.h"

int main(int argc, char** argv) {
    // A restart into an update is this same process: the old program's children are ours now.
    tavrine::platform::reap_inherited_children();
    // The compiled configuration is read here once and handed to the host.
    const auto config = tavrine::shell::compiled_config();
    if (!config.ok()) {
        std::cerr << config.error() << std::endl;
        return 101;
    }
    tavrine::shell::HeadlessOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 && argc == 2) {
            // The version compiled in, which scripts/package checks a release's label against.
            std::cout << config->version << std::endl;
            return 0;
        }
        if (std::strcmp(argv[i], "--setup") == 0) {
            options.run_setup = true;
        } else if (!options.start_link && tavrine::shell::is_start_link(argv[i], *config)) {
            options.start_link = argv[i];
        } else {
            std::cerr << "usage: tavrine-dispatch [--setup] [tavrine-studio://…] | --version\n";
            return 2;
        }
    }
    int status = tavrine::shell::run_headless_host(options, *config);
    // Detached workers may still run; end without static destructors racing them.
    std::cout.flush();
    tavrine::platform::exit_now(status);
}
