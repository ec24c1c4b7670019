// The "before restore" copies that still share the set's file: a restore takes its safety copy as
// a second name of the set's file and then renames the new set into place, so a kill, a crash or
// a failed rename between the two leaves the set and the copy one file, and a later save of the set
// in place would rewrite the copy. Each such copy is given a file of its own with the same bytes.

#include "core/plain_name.h"
#include "platform/files.h"
#include "snapshots/file_copy.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "storage/data_folder.h"

namespace tavrine::snapshots {

namespace fs = std::filesystem;

namespace {

bool same_file(const Result<platform::PathInfo>& a, const Result<platform::PathInfo>& b) {
    return a.ok() && b.ok() && a->kind == platform::PathKind::File && b->kind == platform::PathKind::File &&
           a->device == b->device && a->inode == b->inode;
}

// The listed "before restore" copies of the folder that are the set's own file, by name.
std::vector<std::string> copies_sharing_the_set(const json& index, const fs::path& folder) {
    std::vector<std::string> sharing;
    if (!index.is_object() || !index.contains("source") || !index["source"].is_string()) return sharing;
    auto entries = index.find("snapshots");
    if (entries == index.end() || !entries->is_array()) return sharing;
    auto source = recorded_source(index);
    if (!source.ok()) return sharing;
    const auto set = platform::path_info(replacement_target(*source));
    for (const auto& entry : *entries) {
        auto file = entry_file(entry);
        if (!file || !is_plain_name(*file) || !entry.contains("reason") ||
            entry["reason"] != before_restore_reason)
            continue;
        if (same_file(platform::path_info(folder / *file, platform::FinalLink::Refuse), set))
            sharing.push_back(*file);
    }
    return sharing;
}

}  // namespace

void separate_safety_copies(const storage::DataFolder& data, const fs::path& folder, const FileCopy& copy,
                            uint64_t seconds) {
    // Looked at without the lock first: the listing asks on every poll, and nearly always nothing
    // shares.
    if (copies_sharing_the_set(read_snapshot_index(data, folder), folder).empty()) return;
    // As a take: no copy lands in the store once a removal has begun, in this copy of the program
    // or another.
    auto passage = data.enter();
    if (!passage.ok()) return;
    (void)data.with_lock(folder / index_file_name, [&]() -> Status {
        for (const auto& file : copies_sharing_the_set(read_snapshot_index(data, folder), folder)) {
            // A copy of its own under a fresh name, then put in the shared name's place in one step:
            // the entry names the old bytes throughout.
            auto own = copy_to_unique_name(data, folder / file, folder, seconds, copy);
            if (!own) continue;
            if (!data.replace(folder / own->name, folder / file, folder / index_file_name).ok())
                (void)data.remove(folder / own->name, folder / index_file_name);
        }
        return {};
    });
}

void separate_safety_copies(const SnapshotServices& services) {
    const int64_t clock = services.now_seconds();
    const uint64_t seconds = clock > 0 ? static_cast<uint64_t>(clock) : 0;
    for (const auto& folder : listed_project_folders(services.data))
        separate_safety_copies(services.data, folder, services.copy_file, seconds);
}

}  // namespace tavrine::snapshots
