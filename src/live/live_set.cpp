// Which saved set is open in Live, from the path its Remote Script reports.

#include <algorithm>
#include <string>
#include <system_error>

#include "core/json_text.h"
#include "live/live.h"
#include "live/set_cache.h"
#include "platform/files.h"

namespace tavrine::live {

namespace fs = std::filesystem;

namespace {

// LIVE_SET_CACHE: the last open-set lookup. Owned by the Live link (current_live_set); its mutex
// is a leaf lock, taken only to read or replace the entry and never while Live is asked.
live::LiveSetCache LIVE_SET_CACHE;

bool is_live_set_name(const fs::path& path) {
    return path.extension() == ".als";
}

}  // namespace

std::optional<fs::path> find_live_set(const LiveRequestOptions& options) {
    auto answer = live_request("get_session_path", nlohmann::json::object(), options);
    if (!answer || !answer->is_object()) return std::nullopt;
    auto result = answer->find("result");
    if (result == answer->end() || !result->is_object()) return std::nullopt;
    auto reported = result->find("path");
    if (reported == result->end() || !reported->is_string()) return std::nullopt;
    const std::string& text = reported->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;

    fs::path path(text);
    if (is_live_set_name(path)) {
        if (!platform::exists(path)) return std::nullopt;
        return path;
    }
    return platform::newest_entry(path, ".als");
}

std::optional<fs::path> current_live_set(const LiveRequestOptions& options) {
    return LIVE_SET_CACHE.get([&options] { return find_live_set(options); });
}

}  // namespace tavrine::live
