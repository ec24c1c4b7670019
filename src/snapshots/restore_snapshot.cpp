// Putting a snapshot back over its set: restore (the set stays closed) and jump (reopened in Live).

#include <algorithm>

#include "core/plain_name.h"
#include "platform/files.h"
#include "snapshots/file_copy.h"
#include "snapshots/live_sentences.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "storage/data_folder.h"

namespace tavrine::snapshots {

namespace fs = std::filesystem;

namespace {

enum class Reopen { No, Yes };

constexpr const char* no_snapshots_text = "No snapshots for this project yet.";
constexpr const char* no_source_text = "This snapshot has no recorded project file.";
constexpr const char* file_gone_text = "That snapshot file is gone.";

Status record_restored_time(const storage::DataFolder& data, const fs::path& folder,
                            uint64_t restored_mtime) {
    return data.with_lock(folder / index_file_name, [&]() -> Status {
        auto index = read_index_for_change(data, folder);
        if (!index || !(index->is_object() || index->is_null())) return error(broken_index_text);
        (*index)["restored_mtime"] = restored_mtime;
        TRY(data.write(folder / index_file_name, *index));
        return {};
    });
}

Result<json> put_back(const std::string& file, Reopen reopen, const SnapshotServices& services) {
    auto folder = current_snapshot_dir(services);
    if (!folder) return error(no_snapshots_text);

    const json index = read_snapshot_index(services.data, *folder);
    if (!index.is_object() || !index.contains("source") || !index["source"].is_string())
        return error(no_source_text);
    const std::string source = index["source"].get<std::string>();
    // The set is written by its exact name, never by a text that only resembles it.
    const fs::path source_path = TRY(recorded_source(index));

    // Only a copy the index lists, by its plain name: nothing from the page reaches outside the
    // project folder, and neither the index itself nor a foreign file is put over a set.
    if (!is_plain_name(file) || !index_lists_file(index, file)) return error(not_a_snapshot_text);
    const fs::path snapshot = *folder / file;
    if (!platform::exists(snapshot)) return error(file_gone_text);
    TRY(services.data.refuse_links(snapshot));

    if (auto open_set = services.find_live_set(); open_set && same_path(*open_set, source_path))
        return error(live_holds_set_text);

    // The chosen copy is staged beside the set before the safety snapshot, which deletes the older
    // "before restore" copy (possibly the chosen one), and a rename then swaps it in whole, so a
    // failed copy never leaves a half-written set.
    const fs::path target = replacement_target(source_path);
    remove_killed_restores(target);
    auto staged = stage_copy_beside(snapshot, target, services.copy_file);
    if (!staged) {
        // Deleted since it was looked at (its row, or the whole project): the copy is what failed.
        if (!platform::exists(snapshot)) return error(file_gone_text);
        return error("Could not write the project file: " + staged.error());
    }

    if (platform::exists(source_path)) {
        // The set is replaced by the staged file next, so the safety copy may be the set's own
        // file under a second name instead of a second full copy.
        auto safety = take_snapshot(source_path, before_restore_reason, Force::Yes, services,
                                    services.safety_copy_ways);
        if (!safety) {
            discard_staged(staged->path);
            return error(safety.error());
        }
    }
    if (Status renamed = services.rename_over_set(staged->path, target); !renamed.ok()) {
        discard_staged(staged->path);
        // The set stays as it was, so a safety copy taken as its second name must not stay so.
        separate_safety_copies(services.data, *folder, services.copy_file,
                               static_cast<uint64_t>(std::max<int64_t>(services.now_seconds(), 0)));
        return error("Could not write the project file: " + renamed.error());
    }
    // The copy is the set now, no longer a restore's to hold.
    { const platform::HeldFile released = std::move(staged.value().held); }
    if (reopen == Reopen::No) return json(source);

    TRY(record_restored_time(services.data, *folder, platform::modified_seconds(source_path)));

    auto opened = services.open_with_default_app(source_path);
    if (!opened) return error("Restored, but could not open it in Live: " + opened.error());
    if (*opened == platform::FileOpening::refused)
        return error("Restored to " + source +
                     ", but the system refused to open it. Open the project by hand.");
    return json(source);
}

}  // namespace

Result<json> restore_snapshot(const std::string& file, const SnapshotServices& services) {
    return put_back(file, Reopen::No, services);
}

Result<json> jump_to_snapshot(const std::string& file, const SnapshotServices& services) {
    return put_back(file, Reopen::Yes, services);
}

}  // namespace tavrine::snapshots
