#include "storage/data_folder.h"

#include "platform/files.h"
#include "platform/utf8_path.h"
#include "storage/json_file.h"

namespace tavrine::storage {

namespace fs = std::filesystem;

std::string data_folder_link_text(const fs::path& link) {
    return "Tavrine Studio keeps its files inside its data folder and does not follow the link at " +
           platform::utf8_from_path(link) + ".";
}

Status refuse_data_folder_links(const fs::path& data, const fs::path& path) {
    const fs::path& root = data;
    if (root.is_relative() || path.is_relative()) return {};
    const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return {};
    auto link = platform::first_link_below(root, path);
    if (!link.ok()) return std::move(link).take_error();
    if (*link) return error(data_folder_link_text(**link));
    return {};
}

DataFolder::DataFolder(const Folders& folders) : root_(folders.data), writes_(folders.writes) {
    // A run's folders always carry a gate; one made by hand without it still gets a gate of its own.
    if (!writes_) writes_ = std::make_shared<WriteGate>();
}

std::optional<json> DataFolder::read(const fs::path& file, platform::FinalLink final_link) const {
    return read_json(root_, file, final_link);
}

std::optional<json> DataFolder::read_members(const fs::path& file, std::span<const std::string_view> keys,
                                             platform::FinalLink final_link) const {
    return read_json_members(root_, file, keys, final_link);
}

Result<std::string> DataFolder::write(const fs::path& file, const json& value) const {
    return write_json_atomic(root_, *writes_, file, value);
}

Result<json> DataFolder::update(const fs::path& file,
                                const std::function<Result<json>(std::optional<json> current)>& change) const {
    return update_json_file(root_, *writes_, file, change);
}

Status DataFolder::refuse_links(const fs::path& path) const { return refuse_data_folder_links(root_, path); }

Result<FileLockHold> DataFolder::hold_lock(const fs::path& file) const { return hold_file_lock(root_, file); }

void DataFolder::discard_temporaries(const fs::path& folder) const { discard_json_temporaries(root_, folder); }

}  // namespace tavrine::storage
