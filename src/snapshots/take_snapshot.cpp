// One snapshot: a copy of the set under a name of its own, and its entry in the project's index.

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>
#include <tuple>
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
        if (is_copy_name(entry.name) && !index_lists_file(index, entry.name) && lists_a_file(folder, entry))
            (void)data.remove_unless_held(folder / entry.name, folder / index_file_name);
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

// The entries of the copies that stand in the folder, oldest first, for an index that could not
// be read: what the file tells (its name's second and its size), with the reason recovered_reason
// and no time of the set, tempo or tracks. A take's own copy is among them; its entry replaces the
// recovered one.
json entries_of_copies(const storage::DataFolder& data, const fs::path& folder) {
    struct Found {
        uint64_t seconds;
        uint64_t number;  // the "-N" of a second's later takes, 0 for the first
        json entry;
    };
    std::vector<Found> found;
    auto listing = data.list(folder);
    if (listing.ok()) {
        for (const auto& item : *listing) {
            if (!is_copy_name(item.name)) continue;
            auto info = platform::path_info(folder / item.name, platform::FinalLink::Refuse);
            if (!info.ok() || info->kind != platform::PathKind::File) continue;
            const std::string_view stem = std::string_view(item.name).substr(0, item.name.size() - 4);
            const auto dash = stem.find('-');
            uint64_t seconds = 0, number = 0;
            const std::string_view second = stem.substr(0, dash);
            if (std::from_chars(second.data(), second.data() + second.size(), seconds).ec != std::errc())
                continue;
            if (dash != std::string_view::npos) {
                const std::string_view rest = stem.substr(dash + 1);
                if (std::from_chars(rest.data(), rest.data() + rest.size(), number).ec != std::errc())
                    continue;
            }
            found.push_back({seconds, number,
                             json{{"file", item.name},
                                  {"reason", recovered_reason},
                                  {"size", info->size},
                                  {"source_mtime", 0},
                                  {"taken_at", seconds},
                                  {"tempo", nullptr},
                                  {"tracks", nullptr}}});
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.seconds, a.number) < std::tie(b.seconds, b.number);
    });
    json entries = json::array();
    for (auto& copy : found) entries.push_back(std::move(copy.entry));
    return entries;
}

// Whether the same file or folder still stands at the path as when `made` was told: not one that
// a later take made after a deletion took the first (a copy of the same second, a new folder).
// A take holds its copy open until it is recorded, so the copy's inode number cannot pass to
// another file meanwhile; a removed folder's can, and a new folder may then pass for the old one.
bool same_entry(const fs::path& path, const Result<platform::PathInfo>& made) {
    if (!made.ok() || made->kind == platform::PathKind::Missing) return false;
    auto now = platform::path_info(path, platform::FinalLink::Refuse);
    return now.ok() && now->kind == made->kind && now->device == made->device && now->inode == made->inode;
}

// Records the entry under the index's lock. Copies the entry list drops are deleted only once
// the new index is written, so a failed write leaves every listed copy in place. A deletion of
// the project may have taken the copy between the copy and the lock: then nothing is written
// (the write would make the folder again, with an index listing a file that is gone).
Status record_entry(const storage::DataFolder& data, const fs::path& folder, const fs::path& live_set,
                    const json& entry, const std::string& reason, const Result<platform::PathInfo>& copy) {
    return data.with_lock(folder / index_file_name, [&]() -> Status {
        if (!same_entry(folder / entry["file"].get<std::string>(), copy))
            return error(deleted_during_take_text);
        auto current = read_index_for_change(data, folder);
        json index;
        if (current) {
            index = std::move(*current);
        } else {
            // The list the unreadable file held is kept beside it instead of being overwritten,
            // and the new one lists every copy there, so none vanishes from the producer's list.
            if (!keep_broken_index(data, folder).ok()) return error(broken_index_text);
            index = json{{"snapshots", entries_of_copies(data, folder)}};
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
        // The take's copy has a name no other copy had, so an entry already naming it is one
        // recovered from the folder (above, or by another take while this one copied).
        remove_snapshot_entry(entries, entry["file"].get<std::string>());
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
    const auto folder_made = platform::path_info(folder, platform::FinalLink::Refuse);

    const uint64_t set_time = platform::modified_seconds(live_set);
    if (force == Force::No && set_unchanged(read_snapshot_index(data, folder), set_time))
        return std::optional<json>();

    const int64_t clock = services.now_seconds();
    const uint64_t taken_at = clock > 0 ? static_cast<uint64_t>(clock) : 0;
    auto copied = copy_to_unique_name(data, live_set, folder, taken_at, services.copy_file, ways);
    if (!copied) {
        // A deletion of the project that took the folder from under the copy (another take may
        // have made a new one since) is no fault of the set.
        if (!same_entry(folder, folder_made)) return error(deleted_during_take_text);
        return error("Could not copy the set: " + copied.error());
    }
    // Which file the copy is, told before anything else can reach the folder's lock.
    const auto made = platform::path_info(folder / copied->name, platform::FinalLink::Refuse);

    std::optional<json> set_info;
    if (auto answer = services.ask_live("get_session_info");
        answer && answer->is_object() && answer->contains("result"))
        set_info = (*answer)["result"];

    // A set moved into the store has its size there.
    const uint64_t size = size_of(copied->way == SetCopyWay::Move ? folder / copied->name : live_set);
    json entry = build_entry(copied->name, taken_at, reason, set_time, size, set_info);
    TRY(record_entry(data, folder, live_set, entry, reason, made));
    remove_killed_restores(replacement_target(live_set));
    return std::optional<json>(std::move(entry));
}

TakeResult snapshot_open_set(const std::string& reason, Force force, const SnapshotServices& services) {
    auto live_set = services.current_live_set();
    if (!live_set) return error(no_open_set_text);
    return take_snapshot(*live_set, reason, force, services);
}

}  // namespace tavrine::snapshots
