// Every project's count, size and newest time, and the deletions.

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/file_lock.h"
#include "core/os_error.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"

namespace tavrine::snapshots {

namespace fs = std::filesystem;

namespace {

uint64_t newest_taken_at(const json& entries) {
    if (entries.empty() || !entries.back().is_object()) return 0;
    auto taken_at = entries.back().find("taken_at");
    if (taken_at == entries.back().end()) return 0;
    return as_unsigned(*taken_at).value_or(0);
}

}  // namespace

uint64_t folder_size(const fs::path& folder) {
    std::error_code failure;
    fs::directory_iterator listing(folder, failure);
    if (failure) return 0;
    uint64_t total = 0;
    for (; listing != fs::directory_iterator(); listing.increment(failure)) {
        if (failure) break;
        std::error_code unreadable;
        if (!listing->is_regular_file(unreadable) || unreadable) continue;
        uint64_t size = listing->file_size(unreadable);
        if (!unreadable) total += size;
    }
    return total;
}

json snapshot_projects(const SnapshotServices& services) {
    const auto current = current_snapshot_dir(services);

    std::vector<fs::path> folders;
    std::error_code failure;
    for (fs::directory_iterator listing(snapshots_root(), failure); !failure && listing != fs::directory_iterator();
         listing.increment(failure)) {
        std::error_code unreadable;
        if (listing->is_directory(unreadable) && !unreadable) folders.push_back(listing->path());
    }
    std::sort(folders.begin(), folders.end());

    struct Summary {
        uint64_t last;
        json row;
    };
    std::vector<Summary> summaries;
    uint64_t total = 0;
    for (const auto& folder : folders) {
        json index = read_snapshot_index(folder);
        json entries = json::array();
        if (index.is_object() && index.contains("snapshots") && index["snapshots"].is_array())
            entries = std::move(index["snapshots"]);
        const uint64_t size = folder_size(folder);
        const uint64_t last = newest_taken_at(entries);
        total += size;
        summaries.push_back({last, json{{"count", entries.size()},
                                        {"current", current && same_path(*current, folder)},
                                        {"last", last},
                                        {"name", folder.filename().string()},
                                        {"size", size}}});
    }
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const Summary& a, const Summary& b) { return a.last > b.last; });

    json projects = json::array();
    for (auto& summary : summaries) projects.push_back(std::move(summary.row));
    return json{{"projects", std::move(projects)}, {"total", total}};
}

Result<json> delete_snapshot(const std::string& file, const SnapshotServices& services) {
    auto folder = current_snapshot_dir(services);
    if (!folder) return error("No snapshots for this project.");
    if (!is_plain_name(file)) return error(not_a_snapshot_text);

    return with_file_lock(*folder / index_file_name, [&]() -> Result<json> {
        auto index = read_index_for_change(*folder);
        if (!index || !index->is_object()) return error(broken_index_text);
        // A name the index does not list is left alone: it may be the index itself or a file the
        // program never wrote, and a second click on a row already deleted changes nothing.
        if (!index_lists_file(*index, file)) return json(nullptr);

        remove_snapshot_entry((*index)["snapshots"], file);
        TRY_STATUS(write_json_atomic(*folder / index_file_name, *index));
        std::error_code ignored;
        fs::remove(*folder / file, ignored);
        return json(nullptr);
    });
}

Result<json> delete_project_snapshots(const std::string& name) {
    const fs::path target = snapshots_root() / name;
    std::error_code failure;
    if (!is_plain_name(name) || !fs::is_directory(target, failure)) return error("No such snapshot folder.");

    // Under the index's lock, so a take that finishes meanwhile does not write into a folder
    // half removed.
    return with_file_lock(target / index_file_name, [&]() -> Result<json> {
        const uint64_t size = folder_size(target);
        std::error_code removal;
        fs::remove_all(target, removal);
        if (removal) return error(os_error_text(removal));
        return json(size);
    });
}

}  // namespace tavrine::snapshots
