// Reads an index with the JSON library's event parser: the totals list every project every few
// seconds, and building each index's full document costs more than the rest of the listing.

#include "snapshots/index_summary.h"

#include <chrono>
#include <set>
#include <string>

#include "platform/files.h"
#include "snapshots/snapshot_store.h"
#include "storage/json_file.h"

namespace tavrine::snapshots {

namespace {

// Follows the events of one document and keeps what IndexSummary holds. Duplicate keys behave as
// in a parsed document: the later value wins.
class SummaryReader {
public:
    IndexSummary summary;

    bool null() { return scalar(0); }
    bool boolean(bool) { return scalar(0); }
    bool number_integer(json::number_integer_t value) {
        return scalar(value >= 0 ? static_cast<uint64_t>(value) : 0);
    }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(value); }
    bool number_float(json::number_float_t, const std::string&) { return scalar(0); }
    bool string(std::string&) { return scalar(0); }
    bool binary(json::binary_t&) { return scalar(0); }

    bool start_object(size_t) {
        value_starts(0);
        return ++depth_ <= max_json_depth;
    }
    bool end_object() {
        --depth_;
        return true;
    }
    bool start_array(size_t) {
        bool list_begins = depth_ == 1 && root_key_ == "snapshots";
        value_starts(0);
        if (list_begins) in_list_ = true;
        return ++depth_ <= max_json_depth;
    }
    bool end_array() {
        if (--depth_ == 1) in_list_ = false;
        return true;
    }
    bool key(std::string& name) {
        if (depth_ == 1)
            root_key_ = name;
        else if (depth_ == 3)
            entry_key_ = name;
        return true;
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool scalar(uint64_t as_time) {
        value_starts(as_time);
        return true;
    }
    // Every value, scalar or container, at the moment it begins (containers count as no time).
    void value_starts(uint64_t as_time) {
        if (depth_ == 1 && root_key_ == "snapshots") {
            summary = {};  // a later "snapshots" replaces an earlier one
            in_list_ = false;
        } else if (depth_ == 2 && in_list_) {
            ++summary.count;
            summary.last = 0;
            entry_key_.clear();
        } else if (depth_ == 3 && in_list_ && entry_key_ == "taken_at") {
            summary.last = as_time;
        }
    }

    int depth_ = 0;
    bool in_list_ = false;
    std::string root_key_;
    std::string entry_key_;
};

}  // namespace

IndexSummary summarize_index_text(std::string_view text) {
    // A byte-order mark makes the file invalid for our reader, as it does for read_json.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return {};
    SummaryReader reader;
    if (!json::sax_parse(text, &reader)) return {};
    return reader.summary;
}

IndexSummary summarize_index(const storage::DataFolder& data, const std::filesystem::path& folder) {
    auto text = data.read_text(folder / index_file_name, platform::FinalLink::Refuse);
    if (!text) return {};
    return summarize_index_text(*text);
}

ProjectScan scan_project(const storage::DataFolder& data, const std::filesystem::path& folder) {
    return {summarize_index(data, folder), platform::folder_size(folder)};
}

namespace {

// Equal for the same file unchanged.
bool unchanged(const platform::PathInfo& was, const platform::PathInfo& is) {
    return was.kind == is.kind && was.size == is.size && was.device == is.device && was.inode == is.inode &&
           was.modified_ns == is.modified_ns;
}

// File times move in coarse steps (a few milliseconds), so a change made in the same step as the
// read would leave the time as it was: what changed that recently is not kept.
constexpr int64_t settled_after_ns = 2'000'000'000;

bool settled(const platform::PathInfo& info, int64_t now_ns) {
    return info.modified_ns < now_ns - settled_after_ns;
}

// The index's time in whole seconds, from the look the memory takes at it anyway, so the listing
// needs no stat of its own. A link's own time is not its target's, and a missing index has none.
std::optional<uint64_t> index_seconds_of(const platform::PathInfo& index) {
    if (index.kind == platform::PathKind::Link || index.kind == platform::PathKind::Missing)
        return std::nullopt;
    if (index.modified_ns < 0) return 0;
    return static_cast<uint64_t>(index.modified_ns / 1'000'000'000);
}

}  // namespace

ProjectScan ProjectScanMemory::scan(const storage::DataFolder& data, const std::filesystem::path& folder) {
    // Looked at before the read: a change during the read leaves a stamp that differs next time.
    auto folder_info = platform::path_info(folder);
    auto index_info = platform::path_info(folder / index_file_name, platform::FinalLink::Refuse);
    if (!folder_info.ok() || !index_info.ok()) return scan_project(data, folder);
    {
        MutexLock hold(mutex_);
        auto found = kept_.find(folder);
        if (found != kept_.end() && unchanged(found->second.folder, *folder_info) &&
            unchanged(found->second.index, *index_info)) {
            ProjectScan kept = found->second.scan;
            kept.index_seconds = index_seconds_of(*index_info);
            return kept;
        }
    }
    ProjectScan fresh = scan_project(data, folder);
    fresh.index_seconds = index_seconds_of(*index_info);
    const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    MutexLock hold(mutex_);
    if (settled(*folder_info, now_ns) && settled(*index_info, now_ns))
        kept_[folder] = {*folder_info, *index_info, fresh};
    else
        kept_.erase(folder);
    return fresh;
}

void ProjectScanMemory::keep_only(const std::vector<std::filesystem::path>& folders) {
    const std::set<std::filesystem::path> listed(folders.begin(), folders.end());
    MutexLock hold(mutex_);
    std::erase_if(kept_, [&](const auto& kept) { return !listed.contains(kept.first); });
}

}  // namespace tavrine::snapshots
