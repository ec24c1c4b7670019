#include "snapshots/file_copy.h"

#include <cerrno>

#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/os_error.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_store.h"

namespace tavrine::snapshots {

namespace fs = std::filesystem;

namespace {

// How many takes of one project within one second get a name of their own; far above what the
// automatic thread and the commands together can do.
constexpr int max_names_per_second = 1000;

fs::path folder_of(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// The hidden name a restore stages the set's new content under: ".<name>.restore-".
std::string staged_prefix(const fs::path& target) {
    return "." + target.filename().string() + ".restore-";
}

}  // namespace

Result<TakenCopy> copy_to_unique_name(const storage::DataFolder& data, const fs::path& source,
                                      const fs::path& folder, uint64_t seconds, const FileCopy& copy,
                                      const std::vector<SetCopyWay>& ways) {
    const std::string stem = std::to_string(seconds);
    for (int attempt = 0; attempt < max_names_per_second; ++attempt) {
        std::string name = attempt == 0 ? stem + ".als" : stem + "-" + std::to_string(attempt) + ".als";
        fs::path target = folder / name;
        // Claiming the name exclusively keeps two takes of the same second off one file.
        std::optional<platform::HeldFile> held = TRY(platform::create_held_file(target));
        if (!held) continue;

        // On disk before the index lists it: after a crash an entry must never name a copy
        // whose bytes were still only in memory.
        Status copied = error(platform::os_error_text(EINVAL));
        for (SetCopyWay way : ways) {
            if (way == SetCopyWay::Copy) {
                copied = copy(source, target);
                if (copied.ok()) copied = platform::sync_file(target);
                if (copied.ok()) return TakenCopy{std::move(name), std::move(*held), way};
                continue;
            }
            auto placed = platform::place_held_file(
                source, target, way == SetCopyWay::Link ? platform::Placing::Link : platform::Placing::Move);
            if (placed.ok()) return TakenCopy{std::move(name), std::move(placed).value(), way};
            copied = error(placed.error());
        }
        (void)data.remove(target, folder / index_file_name);
        return std::move(copied).take_error();
    }
    return error(platform::os_error_text(EEXIST));
}

bool is_copy_name(const std::string& name) {
    if (!name.ends_with(".als")) return false;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
    const auto dash = stem.find('-');
    auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos) return digits(stem);
    return digits(stem.substr(0, dash)) && digits(stem.substr(dash + 1));
}

fs::path replacement_target(const fs::path& set) {
    auto info = platform::path_info(set, platform::FinalLink::Refuse);
    if (!info.ok() || info->kind != platform::PathKind::Link) return set;
    auto resolved = platform::resolve_links(set);
    return resolved.ok() ? *resolved : set;
}

Result<StagedCopy> stage_copy_beside(const fs::path& source, const fs::path& target, const FileCopy& copy) {
    platform::UniqueHeldFile staged =
        TRY(platform::create_unique_held_file(folder_of(target), staged_prefix(target)));

    Status copied = copy(source, staged.path);
    // The copy takes the snapshot's permissions; the set keeps its own.
    if (copied.ok()) {
        if (auto current = platform::path_info(target);
            current.ok() && current->kind != platform::PathKind::Missing)
            (void)platform::set_permissions(staged.path, current->permissions);
        copied = platform::sync_file(staged.path);
    }
    if (!copied.ok()) {
        discard_staged(staged.path);
        return std::move(copied).take_error();
    }
    return StagedCopy{std::move(staged.path), std::move(staged.held)};
}

void discard_staged(const fs::path& staged) {
    (void)platform::remove_file(staged);  // outside the data folder: beside the set
}

void remove_killed_restores(const fs::path& target) {
    const fs::path folder = folder_of(target);
    const std::string prefix = staged_prefix(target);
    auto listing = platform::list_folder(folder);  // outside the data folder: beside the set
    if (!listing.ok()) return;
    for (const auto& entry : listing->entries) {
        if (!platform::is_unique_temporary_name(entry.name, prefix) || !lists_a_file(folder, entry)) continue;
        (void)platform::remove_unless_held(folder / entry.name);  // outside the data folder: beside the set
    }
}

bool lists_a_file(const fs::path& folder, const platform::FolderEntry& entry) {
    if (entry.kind != platform::EntryKind::Unknown) return entry.kind == platform::EntryKind::File;
    auto info = platform::path_info(folder / entry.name, platform::FinalLink::Refuse);
    return info.ok() && info->kind == platform::PathKind::File;
}

}  // namespace tavrine::snapshots
