#pragma once
// The assistant's memory on disk: saved chats and the per-project conversation threads.
//
// Every function takes the run's data folder, `data` (storage/data_folder.h), from its caller, and
// reads, writes, removes and lists the files only through it, never through a link: each write
// and each deleted chat passes the write gate and holds the file's lock, so once a removal from
// the computer has begun, those answer removal_begun_text and change nothing (core/write_gate.h).
// A listing passes neither; the temporaries it sweeps on the way are removed only when no write
// holds them (DataFolder::discard_temporary).
//
// Saved chats are one JSON file per conversation, "<id>.json" in the data folder's `chats`. The
// page names them; an id that is not one plain file name is refused and touches no file.
//
// Each Live project has one thread file, "<key>.json" in the data folder's `threads`, holding
// {"memo": [notes, at most 25], "messages": [{"at", "role", "text"}, at most 200], "project": key}
// plus whatever other keys the file holds, kept as they are. The key is found for every call from
// what Live (asked on the given options' port) has open (see current_project_key).
//
// Thread-safety: the chat functions run one at a time off the main thread but are safe anywhere (each
// write replaces a whole file by a rename, under the file's lock). The thread functions block on Live and run
// on a blocking worker; any number may run at once: the project key is found without any lock, then the
// read-modify-write of the thread file runs under that file's lock, so overlapping changes of one thread lose
// nothing.

#include <string>

#include "core/json_fwd.h"
#include "core/result.h"
#include "live/live.h"
#include "storage/data_folder.h"

namespace tavrine::assistant {

// The refusal of a chat id that is not one plain file name.
inline constexpr const char* invalid_chat_id_text = "Invalid chat id.";
// A thread file whose content is not the shape the change needs; the file is left unchanged.
inline constexpr const char* broken_chat_file_text = "broken chat file";

inline constexpr size_t memo_max = 25;
inline constexpr size_t thread_messages_max = 200;

// --- Saved chats ---------------------------------------------------------------------------------

// Writes {"id", "messages", "started_at", "title"} exactly as given, replacing the chat's file.
// Answers null, or the system's error text of the write.
Result<json> save_chat(const storage::DataFolder& data, const std::string& id, const std::string& title,
                       const std::string& started_at, const json& messages);

// The value stored in the chat's file, whatever it is; null when it is missing or unreadable.
Result<json> load_chat(const storage::DataFolder& data, const std::string& id);

// Removes the chat's file. Answers null, or the system's error text (a missing file included).
Result<json> delete_chat(const storage::DataFolder& data, const std::string& id);

// A summary {"id", "started_at", "title"} (each copied as the file has it, null when absent) of
// every regular "*.json" file of `chats` that holds valid JSON: text "started_at" first, newest
// (greatest) first, then the others in listing order. Temporaries that writes cut short left
// behind are removed on the way. Never an error: no folder gives [].
json list_chats(const storage::DataFolder& data);

// --- Project threads -----------------------------------------------------------------------------

// The key of the project open in Live: the open saved set's file name without its extension; else,
// when Live reports a set never saved, "Unsaved set N" (one name per run, N the first number whose
// thread file does not exist yet); else the newest thread file's name; else "Untitled". Always one
// plain file name. Never fails; may wait for Live twice.
std::string current_project_key(const storage::DataFolder& data, const live::LiveRequestOptions& live);

// The current project's thread with "project" set to its key; nothing is written. A thread file
// that is not a JSON object (or null) answers {"memo": [], "messages": []}.
json chat_history(const storage::DataFolder& data, const live::LiveRequestOptions& live);

// Appends {"at": now in seconds, "role", "text"}, keeping the newest 200 messages.
Result<json> chat_append(const storage::DataFolder& data, const std::string& role, const std::string& text,
                         const live::LiveRequestOptions& live);

// Trims the note; an empty note does nothing at all. Otherwise moves it (once) to the end of the
// memo, keeping the newest 25 notes.
Result<json> chat_remember(const storage::DataFolder& data, const std::string& note,
                           const live::LiveRequestOptions& live);

// Empties the messages of the current thread; the memo and every other key stay.
Result<json> chat_forget_thread(const storage::DataFolder& data, const live::LiveRequestOptions& live);

// Removes the temporaries that writes of thread files killed in an earlier run left in `threads`
// (none that a write in progress still holds). For the start of the program.
void discard_killed_thread_writes(const storage::DataFolder& data);

}  // namespace tavrine::assistant
