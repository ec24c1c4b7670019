#pragma once
// Where a project's thread lives: "<key>.json" in `threads` of the data folder whose path
// (storage::DataFolder::root) the caller hands in as `data`. These only compose names.

#include <filesystem>
#include <string>

#include "storage/json_file.h"

namespace tavrine::assistant {

std::filesystem::path threads_dir(const std::filesystem::path& data);

// The thread file of a key that current_project_key gave (always one plain file name).
std::filesystem::path thread_file(const std::filesystem::path& data, const std::string& key);

// A thread that has no file yet: {"memo": [], "messages": [], "project": key}.
json new_thread(const std::string& key);

}  // namespace tavrine::assistant
