#pragma once
// Reading and writing the program's JSON files.
//
// read_json never fails: a missing, unreadable or invalid file gives nothing, and the caller
// uses its own default. write_json_atomic writes through "<name>.json.tmp", flushed to disk,
// and renames it over the target, so a reader (or a crash) never sees a half-written file.
// Writes of one target are serialised with that file's lock (core/file_lock.h).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json_text.h"
#include "core/result.h"

namespace tavrine::storage {

// Largest JSON file the program reads; a larger one reads as invalid.
inline constexpr std::size_t max_json_file_bytes = 256 * 1024 * 1024;

std::optional<json> read_json(const std::filesystem::path& path);

// Answers the target path as text, or the system's error text of the first failing step.
Result<std::string> write_json_atomic(const std::filesystem::path& path, const json& value);

// Reads the file (nothing when missing or invalid), lets `change` produce the new value or an
// error, and writes it, all under the file's lock so overlapping changes lose nothing.
Result<json> update_json_file(const std::filesystem::path& path,
                              const std::function<Result<json>(std::optional<json> current)>& change);

}  // namespace tavrine::storage
