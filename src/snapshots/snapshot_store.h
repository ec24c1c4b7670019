#pragma once
// The store inside the snapshots subsystem: project folders, their index and one take.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "snapshots/snapshots.h"

namespace tavrine::snapshots {

inline constexpr const char* index_file_name = "index.json";
// Where an index that could not be read is kept when a take starts a new one (a later one gets
// "-1", "-2", ... after it). The new one lists every copy in the folder, the ones it cannot tell
// more of with the reason recovered_reason.
inline constexpr const char* broken_index_name = "index.json.broken";
inline constexpr const char* before_restore_reason = "before restore";
inline constexpr const char* recovered_reason = "recovered";
inline constexpr size_t max_snapshots_per_project = 50;
inline constexpr const char* no_open_set_text =
    "No saved Live set is open. Save the set once, then snapshots can start.";
inline constexpr const char* broken_index_text = "broken snapshot index";
// A take whose copy went with its project's deletion before the take could list it.
inline constexpr const char* deleted_during_take_text =
    "This project's snapshots were deleted while the snapshot was being taken, so it was not kept.";
// A "file" from the page that is not the plain name of a copy the index lists.
inline constexpr const char* not_a_snapshot_text = "That is not a snapshot of this project.";
// Beside "source", the set's exact name when the text cannot name it alone (see record_source).
inline constexpr const char* source_raw_key = "source_raw";
// An index whose "source" text cannot name the set, with no exact name beside it that matches.
inline constexpr const char* unrecorded_set_text =
    "This set's file name was not recorded exactly, so Tavrine cannot tell which file to write. Save the "
    "set in Live once so that a snapshot records it, close it, then restore.";

enum class Force { No, Yes };

// The name functions below take the data folder's path (DataFolder::root) and only compose a
// path; every function that looks at the disk takes the DataFolder itself.

// root / "snapshots".
std::filesystem::path snapshots_root(const std::filesystem::path& root);
// Every "/" and ":" becomes "-"; a name of dots alone (".", "..") has its dots made "-" so that
// it stays one folder inside the snapshots root.
std::string sanitize_project_name(std::string name);
// snapshots root / the set's sanitised file stem as text ("Set" when the path has no file name);
// ill-formed bytes of the stem become U+FFFD.
std::filesystem::path project_snapshot_dir(const std::filesystem::path& root,
                                           const std::filesystem::path& live_set);
// project_snapshot_dir, after giving it the folder an earlier build named with the stem's own
// bytes when the stem is not UTF-8 and the text name is still free. Touches the disk.
std::filesystem::path settled_project_dir(const storage::DataFolder& data,
                                          const std::filesystem::path& live_set);
// The project folders of the snapshots root, sorted: folders reached without a link.
std::vector<std::filesystem::path> listed_project_folders(const storage::DataFolder& data);
// The open set's project folder when it exists.
std::optional<std::filesystem::path> open_set_folder(const storage::DataFolder& data,
                                                     const std::filesystem::path& live_set);
// When each listed folder's index last changed (platform::modified_seconds), in the same order.
std::vector<uint64_t> index_change_seconds(const std::vector<std::filesystem::path>& listed);
// The listed folder whose index changed last, the first of the list on a tie.
std::optional<std::filesystem::path> newest_project_folder(const std::vector<std::filesystem::path>& listed,
                                                           const std::vector<uint64_t>& index_seconds);

// The index of a project folder of the data folder's store, or {"snapshots": []} when it is
// missing, unreadable or not JSON.
json read_snapshot_index(const storage::DataFolder& data, const std::filesystem::path& folder);

// The index as a writer must see it: {"snapshots": []} when there is no file yet, the parsed
// value when it reads, and nothing when a file is there that cannot be read or parsed (writing
// over it would lose the list it held).
std::optional<json> read_index_for_change(const storage::DataFolder& data,
                                          const std::filesystem::path& folder);

// Sets the index's "source" to the set's path as text and, when that text holds U+FFFD (as every
// byte of the name that is not UTF-8 becomes), its "source_raw" to the set's exact name; removes
// "source_raw" otherwise, so that an index of an ordinary set keeps the four keys it always had.
void record_source(json& index, const std::filesystem::path& live_set);

// The set that the index's "source" text names, the caller having checked that it is text. Text
// holding U+FFFD names no file for sure on its own: then the set is "source_raw"'s exact name when
// it reads back as that text (a take by an earlier build rewrites "source" alone), and otherwise
// the answer is unrecorded_set_text.
Result<std::filesystem::path> recorded_source(const json& index);

// Removes every entry whose "file" is text equal to `file`.
void remove_snapshot_entry(json& entries, const std::string& file);

// The entry, or nothing when the set was unchanged and force was not set; deleted_during_take_text
// when the project's deletion took the copy before it was listed (nothing is listed then, and the
// folder is not made again). The set's bytes go
// into the store the first of `ways` that works; only a caller that replaces the set by a new
// file right after may ask for Link or Move, which leave the store sharing or holding the set's
// own file.
using TakeResult = Result<std::optional<json>>;
TakeResult take_snapshot(const std::filesystem::path& live_set, const std::string& reason, Force force,
                         const SnapshotServices& services,
                         const std::vector<SetCopyWay>& ways = {SetCopyWay::Copy});
TakeResult snapshot_open_set(const std::string& reason, Force force, const SnapshotServices& services);

// Gives each listed "before restore" copy of the folder that is still the set's own file (a
// restore killed, crashed or failed between taking it as a second name of the set's file and
// renaming the new set into place) a file of its own with the same bytes, so that a save of the
// set in place leaves it as it was. Copies through `copy`, named as a take of `seconds` would be.
void separate_safety_copies(const storage::DataFolder& data, const std::filesystem::path& folder,
                            const FileCopy& copy, uint64_t seconds);

// The open set's project folder when a saved set is open (and the folder exists); otherwise the
// project whose index changed last.
std::optional<std::filesystem::path> current_snapshot_dir(const SnapshotServices& services);

// A JSON integer that is not negative (no fraction, no exponent), as an unsigned number.
std::optional<uint64_t> as_unsigned(const json& value);

}  // namespace tavrine::snapshots
