#pragma once
// Reading and writing the program's JSON files.
//
// read_json never fails: a missing, unreadable or invalid file gives nothing, and the caller
// uses its own default. write_json_atomic writes through "<name>.json.tmp", flushed to disk,
// and renames it over the target, so a reader (or a crash) never sees a half-written file.
// Writes of one target are serialised with that file's lock (core/file_lock.h).
//
// Files named by the page (chats, threads) and the snapshot indexes are read with
// FinalLink::Refuse: a link planted at such a name never leads a read outside its folder. Inside
// the data folder no link is followed at all (storage/data_folder.h): a file reached through one
// reads as nothing, and a write through a linked folder is refused with data_folder_link_text.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/json_text.h"
#include "core/result.h"
#include "platform/files.h"

namespace tavrine::storage {

// Largest JSON file the program reads; a larger one reads as invalid.
inline constexpr std::size_t max_json_file_bytes = 256 * 1024 * 1024;

std::optional<json> read_json(const std::filesystem::path& path,
                              platform::FinalLink final_link = platform::FinalLink::Follow);

// What read_json_members (core/json_members.h) answers for the file's text: nothing whenever
// read_json gives nothing, else an object of the named top-level members, each null when absent.
std::optional<json> read_json_members(const std::filesystem::path& path,
                                      std::span<const std::string_view> keys,
                                      platform::FinalLink final_link = platform::FinalLink::Follow);

// Answers the target path as text, or the system's error text of the first failing step. A
// relative path is refused with no_home_folder_text: the program's files all lie in the data
// folder, which is relative only when the home folder is unknown.
Result<std::string> write_json_atomic(const std::filesystem::path& path, const json& value);

// Whether a folder entry's name is that of write_json_atomic's temporary ("<name>.json.tmp").
bool is_json_temporary(const std::string& name);

// Removes a temporary that a write left behind when it was cut short. It waits for a write of
// the same target in progress, so only a true leftover goes.
void discard_json_temporary(const std::filesystem::path& temporary);

// Reads the file (nothing when missing or invalid; a link at its name counts as missing and is
// replaced by the write), lets `change` produce the new value or an error, and writes it, all
// under the file's lock so overlapping changes lose nothing.
Result<json> update_json_file(const std::filesystem::path& path,
                              const std::function<Result<json>(std::optional<json> current)>& change);

}  // namespace tavrine::storage
