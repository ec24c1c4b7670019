#pragma once
// The data folder's rule for links: nothing the program reads or writes there is reached through a
// link, neither at a folder on the way (chats/, threads/, snapshots/, a project's folder) nor at
// the file's own name (profile.json, devices.json, an index). A link planted there, by a sync tool
// or by hand, would otherwise lead the program's writes, removals and reads to any folder of the
// machine. The data folder itself and the folders above it may be links: the producer chooses
// where it lives. Each function takes the run's data folder (core/folders.h) from its caller.
//
// Thread-safety: every function may be called from any thread.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace tavrine::storage {

// What a refused write, removal or listing answers, naming the link.
std::string data_folder_link_text(const std::filesystem::path& link);

// An error (data_folder_link_text) when a link stands at `path` or at a folder between the data
// folder `data` and it, or when that cannot be told; no error for a path outside the data folder
// or one whose way ends early at a missing entry.
Status refuse_data_folder_links(const std::filesystem::path& data, const std::filesystem::path& path);

}  // namespace tavrine::storage
