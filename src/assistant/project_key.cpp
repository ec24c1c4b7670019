#include "assistant/project_key.h"

#include <system_error>

#include "assistant/history.h"
#include "assistant/thread_file.h"
#include "core/plain_name.h"
#include "core/utf8.h"
#include "live/live.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace tavrine::assistant {

namespace fs = std::filesystem;

namespace {

constexpr const char* untitled_key = "Untitled";

// Live answered, and the open set has never been saved: "result" is an object without a
// non-empty text "path".
bool reports_unsaved_set(const std::optional<json>& answer) {
    if (!answer || !answer->is_object()) return false;
    auto result = answer->find("result");
    if (result == answer->end() || !result->is_object()) return false;
    auto path = result->find("path");
    return path == result->end() || !path->is_string() || path->get_ref<const std::string&>().empty();
}

// The name of the newest "<key>.json" entry of `threads`; on equal seconds the one listed first.
std::optional<std::string> newest_thread_key(const storage::DataFolder& data) {
    auto newest = platform::newest_entry(threads_dir(data.root()), ".json");
    if (!newest) return std::nullopt;
    return platform::utf8_from_path(newest->stem());
}

}  // namespace

std::string plain_thread_key(std::string_view name) {
    // Live may run elsewhere and report a Windows path; either separator ends an element.
    size_t last_separator = name.find_last_of("/\\");
    if (last_separator != std::string_view::npos) name.remove_prefix(last_separator + 1);
    std::string key = lossy_utf8(name);
    return is_plain_name(key) ? key : untitled_key;
}

std::string UnsavedSetName::get(const storage::DataFolder& data) {
    MutexLock hold(mutex_);
    if (!name_) {
        for (unsigned long long n = 1;; ++n) {
            std::string candidate = "Unsaved set " + std::to_string(n);
            if (!platform::exists(thread_file(data.root(), candidate))) {
                name_ = candidate;
                break;
            }
        }
    }
    return *name_;
}

ProjectKeySources live_key_sources(const live::LiveRequestOptions& live) {
    // UNSAVED_SET_NAME: owned by the assistant's thread commands; its own mutex is a leaf lock,
    // taken only after Live has answered and never while a file lock is held.
    static UnsavedSetName UNSAVED_SET_NAME;
    return {[live] { return live::current_live_set(live); },
            [live] { return live::live_request("get_session_path", json::object(), live); },
            &UNSAVED_SET_NAME};
}

std::string project_key(const storage::DataFolder& data, const ProjectKeySources& sources) {
    if (auto set = sources.open_set(); set && set->has_filename())
        return plain_thread_key(platform::utf8_from_path(set->stem()));
    if (reports_unsaved_set(sources.session_path())) return sources.unsaved_name->get(data);
    if (auto newest = newest_thread_key(data)) return plain_thread_key(*newest);
    return untitled_key;
}

std::string current_project_key(const storage::DataFolder& data, const live::LiveRequestOptions& live) {
    return project_key(data, live_key_sources(live));
}

}  // namespace tavrine::assistant
