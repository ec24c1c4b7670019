// Reading a project's index, the set it records, and the entry list's one shared edit.

#include "core/utf8.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "storage/data_folder.h"

namespace tavrine::snapshots {

namespace fs = std::filesystem;

// A missing, unreadable or non-JSON file, or a final link, all give the empty list, so a listing
// never fails here; a writer uses read_index_for_change instead.
json read_snapshot_index(const storage::DataFolder& data, const fs::path& folder) {
    auto index = data.read(folder / index_file_name, platform::FinalLink::Refuse);
    if (!index) return json{{"snapshots", json::array()}};
    return *index;
}

std::optional<json> read_index_for_change(const storage::DataFolder& data, const fs::path& folder) {
    const fs::path file = folder / index_file_name;
    if (auto index = data.read(file, platform::FinalLink::Refuse)) return *index;
    // Only a file that is not there starts a new list; one that cannot be told is not missing.
    if (auto info = platform::path_info(file, platform::FinalLink::Refuse);
        info.ok() && info->kind == platform::PathKind::Missing)
        return json{{"snapshots", json::array()}};
    // The file exists but cannot be read or parsed, or its state cannot be told: nothing, so the
    // caller keeps the file rather than writing over its list.
    return std::nullopt;
}

namespace {

// The UTF-8 bytes of U+FFFD, which lossy_utf8 puts in place of each ill-formed byte of a name.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace

void record_source(json& index, const fs::path& live_set) {
    const std::string text = lossy_utf8(platform::utf8_from_path(live_set));
    index["source"] = text;
    if (text.find(replacement_character) != std::string::npos)
        index[source_raw_key] = platform::exact_text_from_path(live_set);
    else
        index.erase(source_raw_key);
}

Result<fs::path> recorded_source(const json& index) {
    // The caller must have checked that "source" is text, since at() and get_ref throw otherwise.
    const std::string& text = index.at("source").get_ref<const std::string&>();
    if (text.find(replacement_character) == std::string::npos) return platform::path_from_utf8(text);
    auto raw = index.find(source_raw_key);
    if (raw != index.end() && raw->is_string()) {
        fs::path exact = platform::path_from_exact_text(raw->get_ref<const std::string&>());
        // The exact name counts only when it reads back as the same text, so a "source_raw" left
        // beside a rewritten "source" is not used.
        if (lossy_utf8(platform::utf8_from_path(exact)) == text) return exact;
    }
    return error(unrecorded_set_text);
}

void remove_snapshot_entry(json& entries, const std::string& file) {
    if (!entries.is_array()) return;
    json kept = json::array();
    // Entries without a text "file" are kept, because an empty optional never equals a name.
    for (auto& entry : entries)
        if (entry_file(entry) != file) kept.push_back(std::move(entry));
    entries = std::move(kept);
}

std::optional<uint64_t> as_unsigned(const json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    // A negative integer or a number with a fraction gives nothing: -1 gives nothing, 5 gives 5.
    if (value.is_number_integer() && value.get<int64_t>() >= 0)
        return static_cast<uint64_t>(value.get<int64_t>());
    return std::nullopt;
}

}  // namespace tavrine::snapshots
