// Which folder of the snapshots root belongs to a set, and which one is current.

#include <algorithm>
#include <vector>

#include "core/utf8.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_store.h"
#include "storage/data_folder.h"

namespace tavrine::snapshots {

namespace fs = std::filesystem;

fs::path snapshots_root(const fs::path& root) {
    return root / "snapshots";
}

std::string sanitize_project_name(std::string name) {
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), ':', '-');
    // A set named "..als" or "...als" has the stem "." or "..": as a folder name that would be
    // the snapshots root itself or the data folder, and the cap would delete files there.
    if (!name.empty() && name.find_first_not_of('.') == std::string::npos)
        std::replace(name.begin(), name.end(), '.', '-');
    return name;
}

namespace {

// The set's file stem as the system names it (bytes here), "Set" when there is none.
std::string set_stem(const fs::path& live_set) {
    std::string stem = live_set.has_filename() ? platform::utf8_from_path(live_set.stem()) : "";
    return stem.empty() ? "Set" : stem;
}

}  // namespace

fs::path project_snapshot_dir(const fs::path& root, const fs::path& live_set) {
    // Named in text, as the folder's index and the project's thread name it: a stem that is not
    // UTF-8 has U+FFFD for its ill-formed bytes, so that every name the store writes reads back.
    return snapshots_root(root) /
           platform::path_from_utf8(sanitize_project_name(lossy_utf8(set_stem(live_set))));
}

fs::path settled_project_dir(const storage::DataFolder& data, const fs::path& live_set) {
    fs::path folder = project_snapshot_dir(data.root(), live_set);
    const std::string stem = set_stem(live_set);
    if (folder.is_relative() || is_valid_utf8(stem)) return folder;
    // Earlier builds named the folder with the stem's own bytes. Its copies move with it to the
    // text name, unless a folder already has that name; a failed move leaves it listed as it was.
    const fs::path byte_named =
        snapshots_root(data.root()) / platform::path_from_utf8(sanitize_project_name(stem));
    if (!platform::exists(folder, platform::FinalLink::Refuse) &&
        platform::exists(byte_named, platform::FinalLink::Refuse) && platform::is_folder(byte_named) &&
        data.refuse_links(byte_named).ok())
        (void)data.rename(byte_named, folder);
    return folder;
}

std::vector<fs::path> listed_project_folders(const storage::DataFolder& data) {
    const fs::path root = snapshots_root(data.root());
    std::vector<fs::path> folders;
    // A link on the way to the root refuses every folder in it: the listing is refused whole.
    auto listing = data.list(root);
    if (!listing.ok()) return folders;
    for (const auto& entry : *listing) {
        auto folder = platform::entry_path(root, entry);
        // Below a root without links, an entry the listing calls a folder is one without a
        // further query; any other kind is judged the long way.
        const bool kept = entry.kind == platform::EntryKind::Folder ||
                          (platform::reaches_folder(root, entry) && data.refuse_links(folder).ok());
        if (kept) folders.push_back(std::move(folder));
    }
    // The system lists in no fixed order; sorting keeps ties stable from one call to the next.
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::optional<fs::path> open_set_folder(const storage::DataFolder& data, const fs::path& live_set) {
    fs::path folder = settled_project_dir(data, live_set);
    if (platform::exists(folder, platform::FinalLink::Refuse) && data.refuse_links(folder).ok())
        return folder;
    return std::nullopt;
}

std::vector<uint64_t> index_change_seconds(const std::vector<fs::path>& listed) {
    std::vector<uint64_t> seconds;
    seconds.reserve(listed.size());
    for (const auto& folder : listed) seconds.push_back(platform::modified_seconds(folder / index_file_name));
    return seconds;
}

std::optional<fs::path> newest_project_folder(const std::vector<fs::path>& listed,
                                              const std::vector<uint64_t>& index_seconds) {
    std::optional<fs::path> newest;
    uint64_t newest_time = 0;
    for (size_t i = 0; i < listed.size() && i < index_seconds.size(); ++i) {
        if (!newest || index_seconds[i] > newest_time) {
            newest = listed[i];
            newest_time = index_seconds[i];
        }
    }
    return newest;
}

std::optional<fs::path> current_snapshot_dir(const SnapshotServices& services) {
    const storage::DataFolder& data = services.data;
    if (auto live_set = services.current_live_set()) return open_set_folder(data, *live_set);
    const auto listed = listed_project_folders(data);
    return newest_project_folder(listed, index_change_seconds(listed));
}

}  // namespace tavrine::snapshots
