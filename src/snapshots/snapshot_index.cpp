// Reading a project's index, and the entry list's one shared edit.

#include "platform/files.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "storage/json_file.h"

namespace tavrine::snapshots {

namespace fs = std::filesystem;

json read_snapshot_index(const fs::path& folder) {
    auto index = storage::read_json(data_folder_of_project(folder), folder / index_file_name,
                                    platform::FinalLink::Refuse);
    if (!index) return json{{"snapshots", json::array()}};
    return *index;
}

std::optional<json> read_index_for_change(const fs::path& folder) {
    const fs::path file = folder / index_file_name;
    if (auto index = storage::read_json(data_folder_of_project(folder), file, platform::FinalLink::Refuse))
        return *index;
    // Only a file that is not there starts a new list; one that cannot be told is not missing.
    if (auto info = platform::path_info(file, platform::FinalLink::Refuse);
        info.ok() && info->kind == platform::PathKind::Missing)
        return json{{"snapshots", json::array()}};
    return std::nullopt;
}

void remove_snapshot_entry(json& entries, const std::string& file) {
    if (!entries.is_array()) return;
    json kept = json::array();
    for (auto& entry : entries)
        if (entry_file(entry) != file) kept.push_back(std::move(entry));
    entries = std::move(kept);
}

std::optional<uint64_t> as_unsigned(const json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer() && value.get<int64_t>() >= 0)
        return static_cast<uint64_t>(value.get<int64_t>());
    return std::nullopt;
}

}  // namespace tavrine::snapshots
