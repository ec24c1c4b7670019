#pragma once
// Checks on names and paths that come from the page, from Live or from an index file.

#include <filesystem>
#include <optional>
#include <string>

#include "core/json_fwd.h"

namespace tavrine::snapshots {

// One plain element of a folder: not empty, not "." or "..", no separator of this system ("/"
// here; a backslash is an ordinary character of a name), no NUL.
bool is_plain_name(const std::string& name);

// The "file" of an index entry: its text when the entry is an object that holds one, else nothing.
std::optional<std::string> entry_file(const json& entry);

// Whether some entry of the list holds exactly this "file".
bool index_lists_file(const json& index, const std::string& file);

// Paths equal element by element: repeated separators and "." elements make no difference,
// letter case does, and nothing is resolved against the disk.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tavrine::snapshots
