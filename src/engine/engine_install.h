#pragma once
// Engine location and install, with every input explicit. engine.h's functions are these applied
// to the run's InstalledEngine.

#include <filesystem>
#include <optional>

#include "core/result.h"
#include "engine/engine.h"

namespace tavrine::engine {

// kit_dir for a given engine record (the installed engine wins when there is one).
std::optional<std::filesystem::path> kit_dir(const std::optional<EnginePaths>& paths, const NamedKit& named,
                                             const storage::DataFolder& data,
                                             const std::filesystem::path& home);

// Installs or accepts the engine as install_engine_files does, without setting an
// InstalledEngine: answers the record to use.
Result<EnginePaths> prepare_engine_files(const std::optional<std::filesystem::path>& resource_dir,
                                         const std::filesystem::path& app_data,
                                         const std::optional<std::filesystem::path>& kit);

// Copies a folder tree: real folders are walked, every other entry (links included) is copied as
// the file it names, replacing an existing one. The first error ends the copy; what was copied
// stays. The error is the system's error text.
Status copy_dir_all(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace tavrine::engine
