#pragma once
// The desktop's opener: addresses go to the default browser, mail program or dialer, files to the
// program associated with them (Live, for a .als set). The opener is always started with an
// argument vector, never through a shell, so no character of the address or path is syntax; its
// output never reaches the program's own streams.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace tavrine::platform {

// Starts the opener for the address and returns at once; the opener is waited for on a thread of
// its own. The error is the system's text when the opener cannot be started.
Status open_url(const std::string& url);

// Starts the opener for the file, waits for it to end and answers its exit code (128 + the signal
// when a signal ended it). The opener usually ends once it has handed the file on, not when the
// program has loaded it. The error is the system's text when the opener cannot be started.
Result<int> open_file(const std::filesystem::path& file);

}  // namespace tavrine::platform
