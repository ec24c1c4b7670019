// The page's thread commands: find the project's key first, without any lock (it may wait for
// Live), then change that project's thread file under its lock.

#include <chrono>

#include "assistant/history.h"
#include "assistant/thread_store.h"
#include "core/json_text.h"
#include "core/utf8.h"

namespace tavrine::assistant {

namespace {

uint64_t now_seconds() {
    auto since_1970 =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return since_1970 > 0 ? static_cast<uint64_t>(since_1970) : 0;
}

}  // namespace

json chat_history(const storage::DataFolder& data, const live::LiveRequestOptions& live) {
    return thread_history(data, current_project_key(data, live));
}

Result<json> chat_append(const storage::DataFolder& data, const std::string& role, const std::string& text,
                         const live::LiveRequestOptions& live) {
    return append_thread_message(data, current_project_key(data, live), role, text, now_seconds());
}

Result<json> chat_remember(const storage::DataFolder& data, const std::string& note,
                           const live::LiveRequestOptions& live) {
    std::string trimmed = trim_white_space(note);
    if (trimmed.empty()) return json(nullptr);
    return remember_thread_note(data, current_project_key(data, live), trimmed);
}

Result<json> chat_forget_thread(const storage::DataFolder& data, const live::LiveRequestOptions& live) {
    return forget_thread_messages(data, current_project_key(data, live));
}

}  // namespace tavrine::assistant
