#pragma once
// The desktop's opener: addresses go to the default browser, mail program or dialer, files to the
// program associated with them (Live, for a .als set). The application is started with an
// argument vector, never through a shell, so no character of the address or path is syntax; its
// output never reaches the program's own streams.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace tavrine::platform {

// Starts the default application for the address's scheme and returns once it has started,
// without waiting for it. The error is the desktop's text when no application takes such
// addresses or the one that does cannot be started.
Status open_url(const std::string& url);

// What became of a file handed to the desktop.
enum class FileOpening {
    started,  // its default application is running
    refused,  // no application is registered for files of its kind
};

// Starts the default application for the file's kind (Live, for a set) and returns once it has
// started, without waiting for it to load the file or to end. The error is the system's text
// when the application cannot be started.
Result<FileOpening> open_file(const std::filesystem::path& file);

}  // namespace tavrine::platform
