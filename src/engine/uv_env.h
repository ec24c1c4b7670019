#pragma once
// Running `uv`: where it is, the environment its children get, and the command of one step.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/process.h"

namespace tavrine::engine {

// find_uv with the running program's folder given (nothing when it cannot be told).
std::filesystem::path find_uv(const std::optional<std::filesystem::path>& program_dir,
                              const std::filesystem::path& home);

// The folder of the running program, read from the system; nothing when it cannot be told.
std::optional<std::filesystem::path> program_dir();

// `uv` with these arguments: standard input and output discarded, error output piped, the uv
// environment of `paths` and the run's `folders` applied.
platform::ChildOptions uv_command(std::vector<std::string> args, const std::optional<EnginePaths>& paths,
                                  const EngineFolders& folders);

// The interpreters of the two environments the set-up builds.
std::filesystem::path base_python(const std::filesystem::path& app_data);
std::filesystem::path analyser_python(const std::filesystem::path& app_data);

}  // namespace tavrine::engine
