#pragma once
// The changes of one project's thread file, given the data folder `data` (whose gate every write
// passes) and the project's key. Each writing change is one
// read-modify-write under the file's lock; a change that finds the file in a shape it cannot work
// on answers "broken chat file" and writes nothing.

#include <cstdint>
#include <string>

#include "core/json_fwd.h"
#include "core/result.h"
#include "storage/data_folder.h"

namespace tavrine::assistant {

// The thread with "project" set to the key; {"memo": [], "messages": []} for a broken file.
json thread_history(const storage::DataFolder& data, const std::string& key);

// Appends {"at", "role", "text"} and drops the oldest messages beyond 200.
Result<json> append_thread_message(const storage::DataFolder& data, const std::string& key,
                                   const std::string& role, const std::string& text, uint64_t at);

// Moves `note` (already trimmed, not empty) to the end of the memo, dropping the oldest beyond 25.
Result<json> remember_thread_note(const storage::DataFolder& data, const std::string& key,
                                  const std::string& note);

// Empties the messages; everything else stays.
Result<json> forget_thread_messages(const storage::DataFolder& data, const std::string& key);

}  // namespace tavrine::assistant
