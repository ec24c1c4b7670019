#include "storage/json_file.h"

#include "core/folders.h"
#include "core/json_members.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/utf8_path.h"
#include "storage/data_folder.h"
#include "storage/file_lock.h"

namespace tavrine::storage {

namespace {

// The one temporary every write of a target went through in older versions.
constexpr std::string_view old_temporary_ending = ".json.tmp";

// Each write's own: "profile.json.tmp-Ab12Cd".
std::string temporary_prefix(const std::filesystem::path& target) {
    return target.filename().string() + ".tmp-";
}

// The write itself, under a passage and the file's lock that the caller holds.
Result<std::string> write_held(const DataFolder& data, const std::filesystem::path& path, const json& value) {
    if (path.is_relative()) return error(std::string(no_home_folder_text));
    // A link at the file's own name is replaced, never followed; one at a folder on the way
    // would take the write elsewhere.
    TRY(data.refuse_links(path.parent_path()));
    if (path.has_parent_path()) TRY(create_data_folders(path.parent_path()));
    TRY(platform::replace_file_alone(path, temporary_prefix(path), pretty_json(value)));
    return platform::utf8_from_path(path);
}

}  // namespace

std::optional<json> read_json(const std::filesystem::path& data, const std::filesystem::path& path,
                              platform::FinalLink final_link) {
    if (!refuse_data_folder_links(data, path).ok()) return std::nullopt;
    auto text = platform::read_file(path, max_json_file_bytes, final_link);
    if (!text.ok()) return std::nullopt;
    return parse_json_text(*text);
}

std::optional<json> read_json_elsewhere(const std::filesystem::path& path) {
    auto text = platform::read_file(path, max_json_file_bytes);
    if (!text.ok()) return std::nullopt;
    return parse_json_text(*text);
}

std::optional<json> read_json_members(const std::filesystem::path& data, const std::filesystem::path& path,
                                      std::span<const std::string_view> keys,
                                      platform::FinalLink final_link) {
    if (!refuse_data_folder_links(data, path).ok()) return std::nullopt;
    auto text = platform::read_file(path, max_json_file_bytes, final_link);
    if (!text.ok()) return std::nullopt;
    return tavrine::read_json_members(*text, keys);
}

Result<std::string> write_json_atomic(const DataFolder& data, const std::filesystem::path& path,
                                      const json& value) {
    // Creating the data folder under the working folder would scatter the producer's files
    // wherever the program happened to start.
    if (path.is_relative()) return error(std::string(no_home_folder_text));
    // Held to the rename: a removal that begins meanwhile deletes the file only after it.
    const auto passage = TRY(data.enter());
    const FileLockHold hold = TRY(data.hold_lock(path));
    return write_held(data, path, value);
}

bool is_json_temporary(const std::string& name) {
    if (name.size() > old_temporary_ending.size() && name.ends_with(old_temporary_ending)) return true;
    constexpr std::string_view own_marker = ".json.tmp-";
    const auto marker = name.rfind(own_marker);
    if (marker == std::string::npos || marker == 0) return false;
    return platform::is_unique_temporary_name(name, name.substr(0, marker + own_marker.size()));
}

void discard_json_temporary(const std::filesystem::path& temporary) {
    (void)platform::remove_unless_held(temporary);
}

void discard_json_temporaries(const std::filesystem::path& data, const std::filesystem::path& folder) {
    if (!refuse_data_folder_links(data, folder).ok()) return;
    auto listing = platform::list_folder(folder);
    if (!listing.ok()) return;
    for (const auto& entry : listing->entries) {
        if (entry.kind == platform::EntryKind::Folder || !is_json_temporary(entry.name)) continue;
        discard_json_temporary(platform::entry_path(folder, entry));
    }
}

Result<json> update_json_file(const DataFolder& data, const std::filesystem::path& path,
                              const std::function<Result<json>(std::optional<json> current)>& change) {
    const auto passage = TRY(data.enter());
    return data.with_lock(path, [&]() -> Result<json> {
        json next = TRY(change(read_json(data.root(), path, platform::FinalLink::Refuse)));
        TRY(write_held(data, path, next));
        return next;
    });
}

}  // namespace tavrine::storage
