// Every project's count, size and newest time, and the deletions.

#include <algorithm>
#include <atomic>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/plain_name.h"
#include "core/thread_guard.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/utf8_path.h"
#include "snapshots/index_summary.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "storage/data_folder.h"

namespace tavrine::snapshots {

namespace fs = std::filesystem;

namespace {

// Below this many projects one thread is quick enough.
constexpr size_t parallel_scan_from = 256;
constexpr unsigned max_scan_threads = 4;

// Reads every project's index and size, on a few threads when there are many: the page asks for
// the totals every 8 seconds and waits on the slowest disk reads.
// With a memory, a folder that has not changed since it was read is not read again.
// With `index_seconds`, also when each folder's index last changed, read in the same pass (or
// taken from the memory's own look at the index).
std::vector<ProjectScan> scan_projects(const storage::DataFolder& data, const std::vector<fs::path>& folders,
                                       ProjectScanMemory* memory, std::vector<uint64_t>* index_seconds) {
    std::vector<ProjectScan> scans(folders.size());
    if (index_seconds) index_seconds->assign(folders.size(), 0);
    std::atomic<size_t> next{0};
    auto drain = [&] {
        for (size_t i = next++; i < folders.size(); i = next++) {
            scans[i] = memory ? memory->scan(data, folders[i]) : scan_project(data, folders[i]);
            if (index_seconds) {
                const auto& seen = scans[i].index_seconds;
                (*index_seconds)[i] = seen ? *seen : platform::modified_seconds(folders[i] / index_file_name);
            }
        }
    };
    std::vector<std::thread> helpers;
    if (folders.size() >= parallel_scan_from) {
        unsigned wanted = std::min(max_scan_threads, std::max(1u, std::thread::hardware_concurrency())) - 1;
        try {
            for (unsigned i = 0; i < wanted; ++i)
                helpers.emplace_back([&drain] { run_guarded("snapshot scan", drain); });
        } catch (const std::system_error&) {
            // Fewer helpers only means a slower answer; this thread drains whatever is left.
        }
    }
    drain();
    for (auto& helper : helpers) helper.join();
    return scans;
}

// A folder's name as the page gets it, in text: a name that is not UTF-8 (Linux names are bytes)
// has its ill-formed bytes replaced.
std::string listed_name(const fs::path& folder) {
    return lossy_utf8(platform::utf8_from_path(folder.filename()));
}

// The project folder that the listing calls `name`: the folder of exactly that name, or else the
// one folder whose name is not UTF-8 and is listed as `name`. Nothing when there is none, or when
// several such folders are listed alike and the name cannot tell them apart.
std::optional<fs::path> listed_project_folder(const std::string& name, const storage::DataFolder& data) {
    if (!is_plain_name(name, Separators::ThisSystems)) return std::nullopt;
    const fs::path root = snapshots_root(data.root());
    if (fs::path named = root / platform::path_from_utf8(name); platform::is_folder(named)) return named;

    std::optional<fs::path> found;
    auto listing = data.list(root);
    if (!listing.ok()) return std::nullopt;
    for (const auto& entry : *listing) {
        const fs::path folder = platform::entry_path(root, entry);
        if (is_valid_utf8(entry.name) || listed_name(folder) != name ||
            !platform::reaches_folder(root, entry))
            continue;
        if (found) return std::nullopt;
        found = folder;
    }
    return found;
}

}  // namespace

json snapshot_projects(const SnapshotServices& services) {
    // The folders are listed once, for the rows and for the current project alike.
    const auto live_set = services.current_live_set();
    // Found before the listing, which then lists the open set's folder under the name it settled on.
    const auto open_folder = live_set ? open_set_folder(services.data, *live_set) : std::nullopt;
    const std::vector<fs::path> folders = listed_project_folders(services.data);
    // Without an open set, the current project is the one whose index changed last: its time is
    // read beside each folder's scan, not in a pass of its own.
    std::vector<uint64_t> index_seconds;
    const std::vector<ProjectScan> scans = scan_projects(services.data, folders, services.scan_memory.get(),
                                                         live_set ? nullptr : &index_seconds);
    const auto current = live_set ? open_folder : newest_project_folder(folders, index_seconds);

    struct Summary {
        uint64_t last;
        json row;
    };
    std::vector<Summary> summaries;
    uint64_t total = 0;
    if (services.scan_memory) services.scan_memory->keep_only(folders);
    for (size_t i = 0; i < folders.size(); ++i) {
        const ProjectScan& scan = scans[i];
        total += scan.size;
        summaries.push_back({scan.index.last, json{{"count", scan.index.count},
                                                   {"current", current && same_path(*current, folders[i])},
                                                   {"last", scan.index.last},
                                                   {"name", listed_name(folders[i])},
                                                   {"size", scan.size}}});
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

    const storage::DataFolder& data = services.data;
    return data.with_lock(*folder / index_file_name, [&]() -> Result<json> {
        auto index = read_index_for_change(data, *folder);
        if (!index || !index->is_object()) return error(broken_index_text);
        // A name the index does not list is left alone: it may be the index itself or a file the
        // program never wrote, and a second click on a row already deleted changes nothing.
        if (!index_lists_file(*index, file)) return json(nullptr);

        remove_snapshot_entry((*index)["snapshots"], file);
        TRY(data.write(*folder / index_file_name, *index));
        (void)data.remove(*folder / file, *folder / index_file_name);
        return json(nullptr);
    });
}

Result<json> delete_project_snapshots(const std::string& name, const SnapshotServices& services) {
    const storage::DataFolder& data = services.data;
    const std::optional<fs::path> found = listed_project_folder(name, data);
    if (!found) return error("No such snapshot folder.");
    const fs::path& target = *found;

    // A project that is itself a link goes as a link, holding nothing. No take writes through
    // it (a take refuses a link on its way), so its index has no lock to wait for.
    auto kind = platform::path_info(target, platform::FinalLink::Refuse);
    if (kind.ok() && kind->kind == platform::PathKind::Link) {
        TRY(data.remove(target));
        return json(0);
    }
    // Under the index's lock, so a take that finishes meanwhile does not write into a folder
    // half removed.
    return data.with_lock(target / index_file_name, [&]() -> Result<json> {
        // A link above it would take the removal out of the data folder.
        TRY(data.refuse_links(target.parent_path()));
        const uint64_t size = platform::folder_size(target);
        TRY(data.remove(target, target / index_file_name));
        return json(size);
    });
}

}  // namespace tavrine::snapshots
