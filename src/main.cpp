// Tavrine Studio.
#include <unistd.h>

#include <iostream>

#include "shell/run.h"

int main() {
    int status = tavrine::shell::run();
    std::cout.flush();
    std::cerr.flush();
    // Detached threads (engine status, snapshots, workers) may still run: end without static
    // destructors racing them.
    _exit(status);
}
