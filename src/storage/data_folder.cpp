#include "storage/data_folder.h"

#include "platform/files.h"
#include "platform/process_lock.h"
#include "platform/utf8_path.h"
#include "storage/json_file.h"
#include "storage/made_folders.h"

namespace tavrine::storage {

namespace fs = std::filesystem;

std::string data_folder_link_text(const fs::path& link) {
    return "Tavrine Studio keeps its files inside its data folder and does not follow the link at " +
           platform::utf8_from_path(link) + ".";
}

std::string dangling_folder_link_text(const fs::path& link) {
    return "Tavrine Studio cannot save its files: " + platform::utf8_from_path(link) +
           " is a link to a folder that does not exist. Reconnect or remove that link, then try again.";
}

Status create_data_folders(const fs::path& folder) {
    Status made = platform::create_folders(folder);
    if (made.ok()) return made;
    for (fs::path way = folder; way.has_relative_path(); way = way.parent_path()) {
        auto here = platform::path_info(way, platform::FinalLink::Refuse);
        if (!here.ok() || here->kind != platform::PathKind::Link) continue;
        auto reached = platform::path_info(way, platform::FinalLink::Follow);
        if (reached.ok() && reached->kind == platform::PathKind::Missing)
            return error(dangling_folder_link_text(way));
    }
    return made;
}

namespace {

// The path's way down from the folder `root`: "." for the folder itself, empty or beginning with
// ".." for a path outside it. A ".." anywhere counts as outside: after a link it would climb from
// wherever the link leads, which no lexical judgement sees.
fs::path way_from(const fs::path& root, const fs::path& path) {
    if (path.is_relative()) return {};
    for (const auto& element : path)
        if (element == "..") return {};
    fs::path normal_root = root.lexically_normal();
    if (!normal_root.has_filename()) normal_root = normal_root.parent_path();
    return path.lexically_normal().lexically_relative(normal_root);
}

bool strictly_inside(const fs::path& root, const fs::path& path) {
    const fs::path way = way_from(root, path);
    return !way.empty() && way != "." && *way.begin() != "..";
}

}  // namespace

Status refuse_data_folder_links(const fs::path& data, const fs::path& path) {
    const fs::path& root = data;
    if (root.is_relative()) return {};
    if (way_from(root, path) == ".") return {};
    if (!strictly_inside(root, path)) return error(data_folder_link_text(path));
    auto link = platform::first_link_below(root, path);
    if (!link.ok()) return std::move(link).take_error();
    if (*link) return error(data_folder_link_text(**link));
    return {};
}

namespace {

// Whether a removal from the computer is under way on the folder: its mark is there and held. A
// mark that nothing holds is what a removal that died left, and goes.
bool removal_under_way(const fs::path& mark) {
    if (!platform::exists(mark, platform::FinalLink::Refuse)) return false;
    auto held = platform::lock_path(mark, platform::LockWait::No);
    if (!held.ok()) return false;
    if (!*held) return true;
    (void)platform::remove_file(mark);
    return false;
}

}  // namespace

DataFolder::DataFolder(const Folders& folders, std::chrono::milliseconds lock_wait)
    : root_(folders.data), log_file_(folders.log_file), writes_(folders.writes), lock_wait_(lock_wait) {
    // A run's folders always carry a gate; one made by hand without it still gets a gate of its own.
    if (!writes_) writes_ = std::make_shared<WriteGate>();
}

Result<DataFolder::Passage> DataFolder::enter() const {
    auto within = TRY(writes_->enter());
    if (root_.is_relative()) return Passage(std::move(within), std::nullopt);
    const fs::path mark = root_ / removal_mark_name;
    const fs::path lock_file = root_ / file_locks_name;
    auto removal_begun = [&]() -> Error {
        // For good: this copy's later changes, its snapshot takes and its jobs end here too.
        writes_->close_without_waiting();
        return error(std::string(removal_begun_text));
    };
    // Before anything is made: a removal under way must find nothing new in the folder.
    if (removal_under_way(mark)) return removal_begun();
    TRY(create_recorded_folders(root_));
    TRY(refuse_data_folder_links(root_, lock_file));
    auto gate =
        TRY(platform::lock_byte_within(lock_file, gate_lock_byte, lock_wait_, platform::ByteHold::Shared));
    // Looked at again through the gate: a removal that began meanwhile holds it alone and has
    // marked the folder, and one that has ended took away the lock file this hold was made on.
    if (removal_under_way(mark)) {
        // Held here, the lock file is not the one the removal holds alone: it is one this copy
        // made after the removal took that away, and goes with the rest.
        if (gate && platform::lock_file_still_at(*gate, lock_file)) (void)platform::remove_file(lock_file);
        return removal_begun();
    }
    if (!gate) return error(std::string(file_held_text));
    if (!platform::lock_file_still_at(*gate, lock_file)) return removal_begun();
    return Passage(std::move(within), std::move(gate));
}

Status DataFolder::create_recorded_folders(const fs::path& folder) const {
    if (platform::is_folder(folder)) return {};
    Status made = storage::create_recorded_folders(folder, log_file_, *writes_);
    // The dangling link on the way, named, when there is one.
    if (!made.ok()) return create_data_folders(folder);
    return made;
}

DataFolder::Removal DataFolder::begin_removal() const {
    writes_->close();
    const fs::path mark = root_ / removal_mark_name;
    if (root_.is_relative() || !platform::is_folder(root_) || !refuse_links(mark).ok())
        return Removal(root_, std::nullopt, std::nullopt);
    // Alone on the gate first: the changes under way end, and a copy that meets the mark later
    // meets the removal's hold with it.
    const fs::path lock_file = root_ / file_locks_name;
    std::optional<platform::ProcessLock> gate;
    if (refuse_links(lock_file).ok()) {
        auto held = platform::lock_byte_within(lock_file, gate_lock_byte, lock_wait_);
        if (held.ok()) gate = std::move(held).value();
    }
    auto mark_hold = platform::lock_path(mark, platform::LockWait::Yes);
    return Removal(root_, mark_hold.ok() ? std::move(mark_hold).value() : std::nullopt, std::move(gate));
}

void DataFolder::Removal::empty(const platform::EntryRemoval& remove_one) const {
    if (root_.is_relative()) return;
    auto listing = platform::list_folder(root_);
    if (!listing.ok()) return;
    for (const auto& entry : listing->entries) {
        if (entry.name == "snapshots" || entry.name == removal_mark_name) continue;
        (void)platform::remove_tree(platform::entry_path(root_, entry), remove_one);
    }
}

void DataFolder::Removal::finish() {
    if (!mark_hold_) return;
    (void)platform::remove_file(mark_);
    mark_hold_.reset();
    gate_.reset();
}

std::optional<json> DataFolder::read(const fs::path& file, platform::FinalLink final_link) const {
    return read_json(root_, file, final_link);
}

std::optional<json> DataFolder::read_members(const fs::path& file, std::span<const std::string_view> keys,
                                             platform::FinalLink final_link) const {
    return read_json_members(root_, file, keys, final_link);
}

Result<std::string> DataFolder::write(const fs::path& file, const json& value) const {
    return write_json_atomic(*this, file, value);
}

Result<json> DataFolder::update(
    const fs::path& file, const std::function<Result<json>(std::optional<json> current)>& change) const {
    return update_json_file(*this, file, change);
}

std::optional<std::string> DataFolder::read_text(const fs::path& file, platform::FinalLink final_link) const {
    if (!refuse_links(file).ok()) return std::nullopt;
    auto text = platform::read_file(file, max_json_file_bytes, final_link);
    if (!text.ok()) return std::nullopt;
    return std::move(text).value();
}

Status DataFolder::refuse_entry(const fs::path& path) const {
    // The entry itself may be a link, removed as one; the way to it may not hold one, and the
    // folder itself is no entry of its own.
    if (!root_.is_relative() && !strictly_inside(root_, path)) return error(data_folder_link_text(path));
    TRY(refuse_links(path.parent_path()));
    if (path.is_relative()) return error(std::string(no_home_folder_text));
    return {};
}

Status DataFolder::remove(const fs::path& path, const fs::path& lock_of) const {
    TRY(refuse_entry(path));
    const auto passage = TRY(enter());
    return with_lock(lock_of, [&]() -> Status {
        // Judged again under the lock: a folder on the way may have been swapped meanwhile.
        TRY(refuse_links(path.parent_path()));
        auto info = TRY(platform::path_info(path, platform::FinalLink::Refuse));
        if (info.kind == platform::PathKind::Missing) return platform::remove_entry(path);
        return platform::remove_tree(path);
    });
}

Result<bool> DataFolder::remove_unless_held(const fs::path& file, const fs::path& lock_of) const {
    TRY(refuse_entry(file));
    const auto passage = TRY(enter());
    return with_lock(lock_of, [&]() -> Result<bool> {
        TRY(refuse_links(file.parent_path()));
        return platform::remove_unless_held(file);
    });
}

Result<std::vector<platform::FolderEntry>> DataFolder::list(const fs::path& folder) const {
    TRY(refuse_links(folder));
    auto listing = TRY(platform::list_folder(folder));
    return std::move(listing.entries);
}

Result<bool> DataFolder::rename(const fs::path& from, const fs::path& to) const {
    if (!root_.is_relative() && !strictly_inside(root_, to)) return error(data_folder_link_text(to));
    TRY(refuse_links(from));
    TRY(refuse_links(to.parent_path()));
    if (from.is_relative()) return error(std::string(no_home_folder_text));
    const auto passage = TRY(enter());
    return with_lock(from, [&]() -> Result<bool> {
        TRY(refuse_links(from));
        TRY(refuse_links(to.parent_path()));
        return platform::rename_if_free(from, to);
    });
}

Status DataFolder::replace(const fs::path& from, const fs::path& to, const fs::path& lock_of) const {
    if (!root_.is_relative() && !strictly_inside(root_, to)) return error(data_folder_link_text(to));
    TRY(refuse_entry(from));
    TRY(refuse_links(from));
    TRY(refuse_links(to.parent_path()));
    const auto passage = TRY(enter());
    return with_lock(lock_of, [&]() -> Status {
        TRY(refuse_links(from));
        TRY(refuse_links(to.parent_path()));
        return platform::rename_path(from, to);
    });
}

Status DataFolder::refuse_links(const fs::path& path) const {
    return refuse_data_folder_links(root_, path);
}

Result<FileLockHold> DataFolder::hold_lock(const fs::path& file) const {
    return hold_file_lock(root_, file, lock_wait_);
}

void DataFolder::discard_temporaries(const fs::path& folder) const {
    discard_json_temporaries(root_, folder);
}

void DataFolder::discard_temporary(const fs::path& temporary) const {
    if (!refuse_links(temporary).ok()) return;
    discard_json_temporary(temporary);
}

}  // namespace tavrine::storage
