#pragma once
// The program's start-up, run loop and exit.

namespace tavrine::shell {

// Starts the program and runs it until the window closes; answers the exit status (101 when
// start-up fails, after one message on the error output).
int run();

}  // namespace tavrine::shell
