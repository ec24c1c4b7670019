#pragma once
// What the project totals need of an index, read without building the whole document: the
// number of entries and the newest one's "taken_at".

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tavrine::snapshots {

struct IndexSummary {
    uint64_t count = 0;  // elements of "snapshots" when it is a list, else 0
    uint64_t last = 0;   // "taken_at" of the last element when it is a non-negative integer, else 0
    bool operator==(const IndexSummary&) const = default;
};

// Reads as read_snapshot_index would (a missing, unreadable or invalid file is an empty list).
IndexSummary summarize_index_text(std::string_view text);
IndexSummary summarize_index(const std::filesystem::path& folder);

}  // namespace tavrine::snapshots
