#pragma once
// Where a saved chat lives: "<id>.json" in the data folder's `chats`.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace tavrine::assistant {

std::filesystem::path chats_dir();

// The chat's file, or the refusal sentence when the id is not one plain file name: an id from
// the page never names a file outside `chats`.
Result<std::filesystem::path> chat_file(const std::string& id);

}  // namespace tavrine::assistant
