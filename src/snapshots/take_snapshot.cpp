// One snapshot: a copy of the set under a name of its own, and its entry in the project's index.

#include <algorithm>
#include <vector>

#include "core/folders.h"
#include "core/plain_name.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/utf8_path.h"
#include "snapshots/file_copy.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "storage/data_folder.h"
#include "storage/json_file.h"

namespace tavrine::snapshots {

namespace fs = std::filesystem;

namespace {

// More unreadable indexes than any producer meets; past them a take refuses rather than lose one.
constexpr int max_kept_broken_indexes = 1000;

bool holds_unsigned(const json& object, const char* key, uint64_t expected) {
    if (!object.is_object()) return false;
    auto value = object.find(key);
    return value != object.end() && as_unsigned(*value) == expected;
}

// An unchanged set needs no copy: its time matches the newest copy's, or the time a jump left.
bool set_unchanged(const json& index, uint64_t set_time) {
    if (!index.is_object()) return false;
    auto entries = index.find("snapshots");
    if (entries != index.end() && entries->is_array() && !entries->empty() &&
        holds_unsigned(entries->back(), "source_mtime", set_time))
        return true;
    return holds_unsigned(index, "restored_mtime", set_time);
}

uint64_t size_of(const fs::path& path) {
    auto size = platform::file_size(path);
    return size.ok() ? *size : 0;
}

json build_entry(const std::string& file, uint64_t taken_at, const std::string& reason, uint64_t set_time,
                 uint64_t size, const std::optional<json>& set_info) {
    json tempo = nullptr;
    json tracks = nullptr;
    if (set_info && set_info->is_object()) {
        auto found_tempo = set_info->find("tempo");
        if (found_tempo != set_info->end() && found_tempo->is_number()) tempo = found_tempo->get<double>();
        auto found_tracks = set_info->find("track_count");
        if (found_tracks != set_info->end()) {
            if (auto count = as_unsigned(*found_tracks)) tracks = *count;
        }
    }
    return json{{"file", file},         {"reason", reason}, {"size", size},    {"source_mtime", set_time},
                {"taken_at", taken_at}, {"tempo", tempo},   {"tracks", tracks}};
}

// Only plain names that no remaining entry still needs: an index on disk may name anything.
void delete_dropped_copies(const storage::DataFolder& data, const fs::path& folder,
                           const std::vector<std::string>& dropped, const json& index) {
    for (const auto& file : dropped) {
        if (!is_plain_name(file) || file == index_file_name || index_lists_file(index, file)) continue;
        (void)data.remove(folder / file, folder / index_file_name);
    }
}

// Copies a killed take left behind: of a take's own name form, listed by no index and held by no
// take still running (a take holds its copy until it is recorded). While an unreadable index is
// kept beside the folder's, the copies it listed are among the unlisted ones, so nothing goes.
void remove_killed_takes(const storage::DataFolder& data, const fs::path& folder, const json& index) {
    auto listing = data.list(folder);
    if (!listing.ok()) return;
    const auto& entries = *listing;
    // The index's own writes killed on the way leave their temporaries here too.
    for (const auto& entry : entries)
        if (entry.kind != platform::EntryKind::Folder && storage::is_json_temporary(entry.name))
            data.discard_temporary(folder / entry.name);
    if (std::any_of(entries.begin(), entries.end(),
                    [](const auto& entry) { return entry.name.starts_with(broken_index_name); }))
        return;
    for (const auto& entry : entries)
        if (is_copy_name(entry.name) && !index_lists_file(index, entry.name))
            remove_unheld_file(folder, entry);
}

// Keeps an unreadable index beside the folder's under a name no earlier one holds, so a second
// unreadable index never takes the place of the list the first one held.
Status keep_broken_index(const storage::DataFolder& data, const fs::path& folder) {
    for (int attempt = 0; attempt < max_kept_broken_indexes; ++attempt) {
        std::string name = broken_index_name;
        if (attempt > 0) name += "-" + std::to_string(attempt);
        if (TRY(data.rename(folder / index_file_name, folder / name))) return {};
    }
    return error(broken_index_text);
}

// Records the entry under the index's lock. Copies the entry list drops are deleted only once
// the new index is written, so a failed write leaves every listed copy in place.
Status record_entry(const storage::DataFolder& data, const fs::path& folder, const fs::path& live_set,
                    const json& entry, const std::string& reason) {
    return data.with_lock(folder / index_file_name, [&]() -> Status {
        auto current = read_index_for_change(data, folder);
        json index;
        if (current) {
            index = std::move(*current);
        } else {
            // The list the unreadable file held is kept beside it instead of being overwritten.
            if (!keep_broken_index(data, folder).ok()) return error(broken_index_text);
            index = json{{"snapshots", json::array()}};
        }
        if (index.is_null()) index = json::object();
        if (!index.is_object() || !index.contains("snapshots") || !index["snapshots"].is_array())
            return error(broken_index_text);

        json& entries = index["snapshots"];
        std::vector<std::string> dropped;
        if (reason == before_restore_reason) {
            json kept = json::array();
            for (auto& old : entries) {
                bool safety =
                    old.is_object() && old.contains("reason") && old["reason"] == before_restore_reason;
                if (!safety) {
                    kept.push_back(std::move(old));
                } else if (auto file = entry_file(old)) {
                    dropped.push_back(*file);
                }
            }
            entries = std::move(kept);
        }
        entries.push_back(entry);
        while (entries.size() > max_snapshots_per_project) {
            if (auto file = entry_file(entries.front())) dropped.push_back(*file);
            entries.erase(entries.begin());
        }
        record_source(index, live_set);
        index["project"] = platform::utf8_from_path(folder.filename());

        TRY(data.write(folder / index_file_name, index));
        delete_dropped_copies(data, folder, dropped, index);
        remove_killed_takes(data, folder, index);
        return {};
    });
}

}  // namespace

TakeResult take_snapshot(const fs::path& live_set, const std::string& reason, Force force,
                         const SnapshotServices& services, const std::vector<SetCopyWay>& ways) {
    const storage::DataFolder& data = services.data;
    const fs::path folder = settled_project_dir(data, live_set);
    if (folder.is_relative()) return error(std::string(no_home_folder_text));
    // Held for the whole take: no copy lands in the store once a removal has begun.
    const auto passage = TRY(data.enter());
    TRY(data.refuse_links(folder));
    TRY(platform::create_folders(folder));

    const uint64_t set_time = platform::modified_seconds(live_set);
    if (force == Force::No && set_unchanged(read_snapshot_index(data, folder), set_time))
        return std::optional<json>();

    const int64_t clock = services.now_seconds();
    const uint64_t taken_at = clock > 0 ? static_cast<uint64_t>(clock) : 0;
    auto copied = copy_to_unique_name(live_set, folder, taken_at, services.copy_file, ways);
    if (!copied) return error("Could not copy the set: " + copied.error());

    std::optional<json> set_info;
    if (auto answer = services.ask_live("get_session_info");
        answer && answer->is_object() && answer->contains("result"))
        set_info = (*answer)["result"];

    // A set moved into the store has its size there.
    const uint64_t size = size_of(copied->way == SetCopyWay::Move ? folder / copied->name : live_set);
    json entry = build_entry(copied->name, taken_at, reason, set_time, size, set_info);
    TRY(record_entry(data, folder, live_set, entry, reason));
    remove_killed_restores(replacement_target(live_set));
    return std::optional<json>(std::move(entry));
}

TakeResult snapshot_open_set(const std::string& reason, Force force, const SnapshotServices& services) {
    auto live_set = services.current_live_set();
    if (!live_set) return error(no_open_set_text);
    return take_snapshot(*live_set, reason, force, services);
}

}  // namespace tavrine::snapshots
