#pragma once
// Opening a file with the program the desktop associates with it (Live, for a .als set).

#include <filesystem>

#include "core/result.h"

namespace tavrine {

// Starts the system's opener for `file` with an argument vector (never a shell, so no character
// of the path is read as syntax), waits for the opener to end and answers its exit code. The
// opener usually ends once it has handed the file on, not when the program has loaded it.
// When the opener cannot be started: the system's error text.
Result<int> open_with_default_app(const std::filesystem::path& file);

}  // namespace tavrine
