// The forms of the JSON files' and the data folder's functions for callers not yet handed the
// run's data folder: they take it from the environment, and this file goes together with
// core/data_dir.h once every caller hands its folder in.

#include "core/data_dir.h"
#include "storage/data_folder.h"
#include "storage/json_file.h"

namespace tavrine::storage {

namespace fs = std::filesystem;

Status refuse_data_folder_links(const fs::path& path) {
    return refuse_data_folder_links(data_dir(), path);
}

std::optional<json> read_json(const fs::path& path, platform::FinalLink final_link) {
    return read_json(data_dir(), path, final_link);
}

std::optional<json> read_json_members(const fs::path& path, std::span<const std::string_view> keys,
                                      platform::FinalLink final_link) {
    return read_json_members(data_dir(), path, keys, final_link);
}

Result<std::string> write_json_atomic(const fs::path& path, const json& value) {
    return write_json_atomic(data_dir(), path, value);
}

void discard_json_temporaries(const fs::path& folder) {
    discard_json_temporaries(data_dir(), folder);
}

Result<json> update_json_file(const fs::path& path,
                              const std::function<Result<json>(std::optional<json> current)>& change) {
    return update_json_file(data_dir(), path, change);
}

}  // namespace tavrine::storage
