#pragma once
// The folders a test hands to the code under test, in place of rewriting HOME.

#include <filesystem>
#include <optional>

#include "core/folders.h"
#include "storage/app_log.h"

namespace tavrine::test {

// The program's identifier, as config/app.json names it.
inline constexpr const char* program_identifier = "app.tavrine-studio.studio";

// An environment that puts HOME and the XDG folders under `home` (as IsolatedHome does) and names
// no other variable.
EnvironmentLookup folder_environment_under(const std::filesystem::path& home);

// The folders of a run in that environment.
Folders folders_under(const std::filesystem::path& home);

// Folders that name only a data folder, for the writes of a test that hands in the data folder.
Folders with_data(const std::filesystem::path& data);

// The log of folders that name only a log file (nothing: no log), for the log's own tests.
storage::AppLog with_log(const std::optional<std::filesystem::path>& log_file);

}  // namespace tavrine::test
