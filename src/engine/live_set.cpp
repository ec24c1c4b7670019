// Which saved set is open in Live, from the path its Remote Script reports.

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "engine/live_link.h"
#include "engine/live_set_cache.h"

namespace tavrine {

namespace fs = std::filesystem;

namespace {

// LIVE_SET_CACHE: the last open-set lookup. Owned by the Live link (current_live_set); its mutex
// is a leaf lock, taken only to read or replace the entry and never while Live is asked.
live::LiveSetCache LIVE_SET_CACHE;

bool is_live_set_name(const fs::path& path) {
    return path.extension() == ".als";
}

// Whole seconds since 1970; 0 when unknown or earlier.
long long modified_seconds(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return std::max<long long>(info.st_mtim.tv_sec, 0);
}

std::optional<fs::path> newest_set_in(const fs::path& folder) {
    std::error_code failure;
    fs::directory_iterator entries(folder, failure);
    if (failure) return std::nullopt;

    std::optional<fs::path> newest;
    long long newest_time = 0;
    for (; entries != fs::directory_iterator(); entries.increment(failure)) {
        if (failure) break;
        const fs::path& candidate = entries->path();
        if (!is_live_set_name(candidate)) continue;
        long long time = modified_seconds(candidate);
        // Strictly newer only: on equal times the entry listed first stays.
        if (!newest || time > newest_time) {
            newest = candidate;
            newest_time = time;
        }
    }
    return newest;
}

}  // namespace

std::optional<fs::path> find_live_set() {
    auto answer = live_request("get_session_path", nlohmann::json::object());
    if (!answer || !answer->is_object()) return std::nullopt;
    auto result = answer->find("result");
    if (result == answer->end() || !result->is_object()) return std::nullopt;
    auto reported = result->find("path");
    if (reported == result->end() || !reported->is_string()) return std::nullopt;
    const std::string& text = reported->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;

    fs::path path(text);
    if (is_live_set_name(path)) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;
        return path;
    }
    return newest_set_in(path);
}

std::optional<fs::path> current_live_set() {
    return LIVE_SET_CACHE.get(find_live_set);
}

}  // namespace tavrine
