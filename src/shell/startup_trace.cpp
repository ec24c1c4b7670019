/*
 * Writes one start-up trace line to the error stream: the step's name and its moment in
 * milliseconds since the system clock's epoch.
 */
#include "shell/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace tavrine::shell {

void trace_startup_step(std::string_view step, std::chrono::system_clock::time_point when_told) {
    const auto now = when_told.time_since_epoch();
    char when[32];
    // Fractional milliseconds with three decimals; for example, 1.5 seconds after the epoch prints
    // "1500.000".
    std::snprintf(when, sizeof when, "%.3f", std::chrono::duration<double, std::milli>(now).count());
    std::cerr << "tavrine-trace: " << step << " @" << when << std::endl;
}

}  // namespace tavrine::shell
