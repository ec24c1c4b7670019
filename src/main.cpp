// Tavrine Studio.
#include <iostream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "shell/run.h"

int main(int argc, char** argv) {
    int status = tavrine::shell::run(std::vector<std::string>(argv, argv + argc));
    std::cout.flush();
    std::cerr.flush();
    // Detached threads (engine status, snapshots, workers) may still run: end without static
    // destructors racing them.
    tavrine::platform::exit_now(status);
}
