#pragma once
// Reading the entries of an index file, and comparing the paths that come from Live or from an
// index file. Whether a name is one plain name is core's check (core/plain_name.h).

#include <filesystem>
#include <optional>
#include <string>

#include "core/json_fwd.h"

namespace tavrine::snapshots {

// The "file" of an index entry: its text when the entry is an object that holds one, else nothing.
std::optional<std::string> entry_file(const json& entry);

// Whether some entry of the list holds exactly this "file".
bool index_lists_file(const json& index, const std::string& file);

// Paths equal element by element: repeated separators and "." elements make no difference,
// letter case does, and nothing is resolved against the disk.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tavrine::snapshots
