#pragma once
// The program's start-up, run loop and exit.

#include <string>
#include <vector>

namespace tavrine::shell {

// Starts the program with its command line and runs it until the window closes; answers the exit
// status: 0 also for a second start that handed itself to the running instance, 101 when
// start-up fails (after one message on the error output).
int run(const std::vector<std::string>& argv);

}  // namespace tavrine::shell
