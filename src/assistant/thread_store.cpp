/*
 * Reads and changes one project's thread JSON through the data folder. thread_object turns
 * whatever the file held into the thread a command starts from. change_thread wraps each writing
 * command in one data.update call, so the edit runs on the value just read under the file's lock,
 * and a refusal is returned from the lambda in place of a new thread. The writers trim their lists
 * with keep_newest and answer JSON null when the update succeeds.
 */
#include "assistant/thread_store.h"

#include <algorithm>
#include <optional>

#include "assistant/history.h"
#include "assistant/thread_file.h"
#include "storage/data_folder.h"

namespace tavrine::assistant {

namespace {

// The thread as a change starts from: the file's object (a file of JSON null counts as an empty
// one), a new thread when there is no usable file, and nothing when the file holds anything else.
std::optional<json> thread_object(const std::string& key, std::optional<json> current) {
    // No file gives a new thread with empty memo and messages and the key as project.
    if (!current) return new_thread(key);
    // A null file yields an empty object: append and remember then find no array and answer
    // broken, while forget adds "messages".
    if (current->is_null()) return json::object();
    if (!current->is_object()) return std::nullopt;
    return std::move(*current);
}

void keep_newest(json& list, size_t limit) {
    // Erases from the front, where the oldest entries sit because new ones are pushed at the end;
    // 203 entries with limit 200 lose their first 3.
    if (list.size() > limit) list.erase(list.begin(), list.begin() + static_cast<long>(list.size() - limit));
}

// One read-modify-write of the key's thread file, holding its lock throughout.
Result<json> change_thread(const storage::DataFolder& data, const std::string& key,
                           const std::function<Status(json& thread)>& change) {
    auto written =
        data.update(thread_file(data.root(), key), [&](std::optional<json> current) -> Result<json> {
            auto thread = thread_object(key, std::move(current));
            // A file holding anything but an object or null becomes the update's
            // broken_chat_file_text error.
            if (!thread) return error(broken_chat_file_text);
            TRY(change(*thread));
            return std::move(*thread);
        });
    // The written thread is not returned; callers get null on success or the update's error.
    if (!written.ok()) return std::move(written).take_error();
    return json(nullptr);
}

}  // namespace

json thread_history(const storage::DataFolder& data, const std::string& key) {
    auto thread = thread_object(key, data.read(thread_file(data.root(), key), platform::FinalLink::Refuse));
    // A non-object file shows as empty lists, without a "project" field.
    if (!thread) return json{{"memo", json::array()}, {"messages", json::array()}};
    (*thread)["project"] = key;
    return std::move(*thread);
}

Result<json> append_thread_message(const storage::DataFolder& data, const std::string& key,
                                   const std::string& role, const std::string& text, uint64_t at) {
    return change_thread(data, key, [&](json& thread) -> Status {
        thread["project"] = key;
        auto messages = thread.find("messages");
        if (messages == thread.end() || !messages->is_array()) return error(broken_chat_file_text);
        // "at" is the caller's Unix seconds.
        messages->push_back(json{{"at", at}, {"role", role}, {"text", text}});
        keep_newest(*messages, thread_messages_max);
        return {};
    });
}

Result<json> remember_thread_note(const storage::DataFolder& data, const std::string& key,
                                  const std::string& note) {
    return change_thread(data, key, [&](json& thread) -> Status {
        thread["project"] = key;
        auto memo = thread.find("memo");
        if (memo == thread.end() || !memo->is_array()) return error(broken_chat_file_text);
        // Every equal string is removed first, so remembering an existing note moves it to the end
        // instead of repeating it; entries that are not strings stay.
        memo->erase(std::remove_if(memo->begin(), memo->end(),
                                   [&](const json& entry) { return entry.is_string() && entry == note; }),
                    memo->end());
        memo->push_back(note);
        keep_newest(*memo, memo_max);
        return {};
    });
}

Result<json> forget_thread_messages(const storage::DataFolder& data, const std::string& key) {
    return change_thread(data, key, [](json& thread) -> Status {
        // Memo and project are left as they are; an object without "messages" gains an empty one.
        thread["messages"] = json::array();
        return {};
    });
}

}  // namespace tavrine::assistant
