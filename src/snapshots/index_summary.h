#pragma once
// What the project totals need of an index, read without building the whole document: the
// number of entries and the newest one's "taken_at"; and a memory of what was read of each
// project folder, kept while the folder and its index stay as they were.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/thread_safety.h"
#include "platform/files.h"
#include "storage/data_folder.h"

namespace tavrine::snapshots {

struct IndexSummary {
    uint64_t count = 0;  // elements of "snapshots" when it is a list, else 0
    uint64_t last = 0;   // "taken_at" of the last element when it is a non-negative integer, else 0
    bool operator==(const IndexSummary&) const = default;
};

// Reads as read_snapshot_index would (a missing, unreadable or invalid file is an empty list).
IndexSummary summarize_index_text(std::string_view text);
IndexSummary summarize_index(const storage::DataFolder& data, const std::filesystem::path& folder);

// What the project totals read of one project folder.
struct ProjectScan {
    IndexSummary index;
    uint64_t size = 0;  // platform::folder_size of the folder
    // When the index last changed, as platform::modified_seconds answers it, where the scan looked
    // at the index file itself on its way; unset where it did not (no memory, or an index that is
    // a link or missing, whose own time is not the time of what it reaches).
    std::optional<uint64_t> index_seconds;
};

ProjectScan scan_project(const storage::DataFolder& data, const std::filesystem::path& folder);

// The scans of project folders, each answered again without reading while neither the folder (a
// copy added, removed or renamed changes its time) nor its index file (same inode, size and
// time) has changed since it was read. The program writes every copy before the index that lists
// it, and replaces the index by a rename, so a copy still being written is read again once the
// take records it. A folder or index changed in the last two seconds is not kept: file times move
// in coarse steps, and a second change in the same step would leave the time as it was.
//
// Thread-safety: scan() and keep_only() may be called from any thread; mutex_ guards only the
// map, never a read of the disk.
class ProjectScanMemory {
public:
    ProjectScan scan(const storage::DataFolder& data, const std::filesystem::path& folder) EXCLUDES(mutex_);
    // Forgets the folders that are not listed any more.
    void keep_only(const std::vector<std::filesystem::path>& folders) EXCLUDES(mutex_);

private:
    struct Kept {
        platform::PathInfo folder;
        platform::PathInfo index;
        ProjectScan scan;
    };

    Mutex mutex_;
    std::map<std::filesystem::path, Kept> kept_ GUARDED_BY(mutex_);
};

}  // namespace tavrine::snapshots
