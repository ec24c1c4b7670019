// Taking a snapshot on request, the Save & snapshot button, and the current project's listing.

#include <algorithm>

#include "core/json_text.h"
#include "snapshots/live_sentences.h"
#include "snapshots/snapshot_store.h"

namespace tavrine::snapshots {

Result<json> snapshot_now(const std::string& reason, const SnapshotServices& services) {
    auto taken = TRY(snapshot_open_set(reason, Force::Yes, services));
    return taken ? std::move(*taken) : json(nullptr);
}

Result<json> save_and_snapshot(const std::string&, const SnapshotServices& services) {
    if (!services.current_live_set()) return error("No saved Live set is open.");
    return error(save_in_live_text);
}

json list_snapshots(const SnapshotServices& services) {
    const bool connected = services.ask_live("get_session_path").has_value();
    const bool live_open = services.current_live_set().has_value();
    json listing{{"connected", connected},
                 {"live_open", live_open},
                 {"snapshots", json::array()},
                 {"unsaved", connected && !live_open}};

    auto folder = current_snapshot_dir(services);
    if (!folder) return listing;
    // Before the set is saved in place again, which would rewrite a safety copy still sharing it.
    separate_safety_copies(services.data, *folder, services.copy_file,
                           static_cast<uint64_t>(std::max<int64_t>(services.now_seconds(), 0)));
    json index = read_snapshot_index(services.data, *folder);
    for (const char* key : {"project", "source", "snapshots"}) listing[key] = field_or_null(index, key);
    listing["folder"] = folder->string();
    return listing;
}

}  // namespace tavrine::snapshots
