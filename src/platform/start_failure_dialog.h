#pragma once
// A start that fails before its window opens says why on its error stream; a producer who started
// the program from the desktop has no terminal to read it on. This shows the same sentence in a
// small dialog of its own.
//
// Thread-safety: the main thread only, before any window of the program exists.

#include <string>

namespace tavrine::platform {

// Shows `sentence` under `heading` in a dialog with a Close button and waits until the producer
// closes it. False, and nothing shown, when there is no display to show it on.
bool show_start_failure(const std::string& heading, const std::string& sentence);

}  // namespace tavrine::platform
