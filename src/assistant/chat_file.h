#pragma once
// Where a saved chat lives: "<id>.json" in `chats` of the data folder whose path
// (storage::DataFolder::root) the caller hands in as `data`. These only compose names.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace tavrine::assistant {

std::filesystem::path chats_dir(const std::filesystem::path& data);

// The chat's file, or the refusal sentence when the id is not one plain file name: an id from
// the page never names a file outside `chats`.
Result<std::filesystem::path> chat_file(const std::filesystem::path& data, const std::string& id);

}  // namespace tavrine::assistant
