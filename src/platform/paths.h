#pragma once
// Folders the platform knows for the program.

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace tavrine::platform {

// The running program's executable, or the system's error text when it cannot be told.
Result<std::filesystem::path> executable_path();

// The folder of the running program's executable.
std::optional<std::filesystem::path> executable_dir();

// Where the packaged resources lie: "resources" beside the executable. Nothing when the
// executable's folder cannot be told.
std::optional<std::filesystem::path> resource_dir();

// The process's working folder; empty when it cannot be told.
std::filesystem::path working_folder();

}  // namespace tavrine::platform
