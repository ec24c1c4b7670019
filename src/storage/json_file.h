#pragma once
// Reading and writing the program's JSON files: the steps behind storage::DataFolder
// (storage/data_folder.h), which is what the subsystems call.
//
// read_json never fails: a missing, unreadable or invalid file gives nothing, and the caller
// uses its own default. write_json_atomic writes through a temporary of its own, flushed to disk,
// and renames it over the target, so a reader (or a crash) never sees a half-written file and a
// writer in another process never disturbs it. Writes of one target are serialised with that
// file's lock (storage/file_lock.h), in this process and every other that uses the data folder.
//
// Files named by the page (chats, threads) and the snapshot indexes are read with
// FinalLink::Refuse: a link planted at such a name never leads a read outside its folder. Inside
// the data folder no link is followed at all (storage/data_folder.h): a file reached through one
// reads as nothing, and a write through a linked folder is refused with data_folder_link_text.
// The reads take that data folder, `data`, as its root; the writes take the DataFolder itself, pass
// its gate (DataFolder::enter) and write nothing once a removal from the computer has begun: they
// answer removal_begun_text.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/json_text.h"
#include "core/result.h"
#include "core/write_gate.h"
#include "platform/files.h"

namespace tavrine::storage {

class DataFolder;

// Largest JSON file the program reads; a larger one reads as invalid.
inline constexpr std::size_t max_json_file_bytes = 256 * 1024 * 1024;

std::optional<json> read_json(const std::filesystem::path& data, const std::filesystem::path& path,
                              platform::FinalLink final_link = platform::FinalLink::Follow);

// A JSON file that is not the data folder's (the engine's, in the application data), bounded as
// read_json is; nothing when it is missing, too large or not JSON.
std::optional<json> read_json_elsewhere(const std::filesystem::path& path);

// What read_json_members (core/json_members.h) answers for the file's text: nothing whenever
// read_json gives nothing, else an object of the named top-level members, each null when absent.
std::optional<json> read_json_members(const std::filesystem::path& data, const std::filesystem::path& path,
                                      std::span<const std::string_view> keys,
                                      platform::FinalLink final_link = platform::FinalLink::Follow);

// Answers the target path as text, or the system's error text of the first failing step; a
// failed write leaves no temporary behind. A relative path is refused with no_home_folder_text:
// the program's files all lie in the data folder, which is relative only when the home folder is
// unknown. Once the data folder's gate has closed, removal_begun_text, and nothing is created.
Result<std::string> write_json_atomic(const DataFolder& data, const std::filesystem::path& path,
                                      const json& value);

// Whether a folder entry's name is that of a write's temporary: "<name>.json.tmp-" and six
// letters and digits, or "<name>.json.tmp", the one name older versions of the program wrote
// every file of a target through.
bool is_json_temporary(const std::string& name);

// Removes a temporary that a write left behind when it was cut short, unless a write in progress,
// in this process or another, still holds it: only a true leftover goes.
void discard_json_temporary(const std::filesystem::path& temporary);

// Discards every temporary of a write among the files directly inside `folder` (none inside a
// folder reached through a link of the data folder).
void discard_json_temporaries(const std::filesystem::path& data, const std::filesystem::path& folder);

// Reads the file (nothing when missing or invalid; a link at its name counts as missing and is
// replaced by the write), lets `change` produce the new value or an error, and writes it, all
// under the file's lock (storage/file_lock.h) so overlapping changes, from any thread or process,
// lose nothing. Once the data folder's gate has closed, removal_begun_text before anything is read.
Result<json> update_json_file(const DataFolder& data, const std::filesystem::path& path,
                              const std::function<Result<json>(std::optional<json> current)>& change);

}  // namespace tavrine::storage
