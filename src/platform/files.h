#pragma once
// Files and folders, as the program needs them: durable replacement, bounded reads, exclusive
// creation, what stands at a path, folder creation, renames, tree removal and the few listings
// the subsystems share. Nothing above src/platform asks the file system through std::filesystem;
// its path type is only a value there. Listing a folder's entries is platform/folder_listing.h.
//
// Errors are values: a failed step answers the system's text ("<message> (os error N)").
// Thread-safety: every function may be called from any thread; none serialises callers of the
// same path (storage/file_lock.h does that where it matters).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/descriptor.h"

namespace tavrine::platform {

// Replaces `target` with `bytes` so that a reader or a crash sees the old file or the new one,
// never a part: the bytes go to `temporary`, a new file (mode 0644) of this call's own, are
// flushed to disk, then `temporary` is renamed over `target` and the folder's entry is flushed
// too. Whatever held the name `temporary` before (a crash's leftover, a planted link) is removed
// first, never written through; a link at `target` is replaced, never followed. On failure
// `target` is as it was; `temporary` is removed, except when only the rename failed: then it
// holds the whole new content.
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temporary,
                    std::string_view bytes);

// Replaces `target` with `bytes` as replace_file does, through a temporary of this call's own, so
// that any number of calls for one target, in one process or in several, never touch each other's
// temporary. The bytes go to a file that no name reaches yet where the file system allows (else
// one named as below), held (see HeldFile) from its creation until it has replaced `target`; it
// is named `temporary_prefix` followed by six letters and digits (is_unique_temporary_name) beside
// `target` only for the rename. A call killed on the way leaves at most that one file, held by no
// one, for remove_unless_held to sweep. On failure `target` is as it was and nothing is left.
Status replace_file_alone(const std::filesystem::path& target, std::string_view temporary_prefix,
                          std::string_view bytes);

// Whether `name` is `prefix` followed by the six letters and digits of a name that
// replace_file_alone or create_unique_held_file gives.
bool is_unique_temporary_name(std::string_view name, std::string_view prefix);

// Whether a read follows a link that stands at the file's own name (links in the folders above
// it are always followed).
enum class FinalLink { Follow, Refuse };

// The whole file, read without ever waiting on a writer: anything but a regular file (a pipe, a
// device, a socket) is refused at once, and so is one longer than `max_bytes` ("File too large
// (os error 27)"). A missing file, a folder ("Is a directory (os error 21)"), other kinds
// ("Invalid argument (os error 22)"), a refused link ("Too many levels of symbolic links (os
// error 40)") and read failures are errors.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes,
                              FinalLink final_link = FinalLink::Follow);

// The bytes of the file's last `lines` lines, read backwards from its end so that a long file is
// never held whole. A line ends at "\n"; a final "\n" ends the last line and starts none. When
// those lines span more than `max_bytes`, only the whole lines inside the last `max_bytes` bytes
// come back (none when even the last line is longer). As read_file, it never waits on a writer:
// anything but a regular file is refused at once. A missing file, a folder or a read failure is
// an error.
Result<std::string> read_last_lines(const std::filesystem::path& path, std::size_t lines,
                                    std::size_t max_bytes);

// A file its creator is still working on. It is held from the moment its name appears until the
// HeldFile goes or the creating process ends, however it ends (a killed process holds nothing), so
// a cleaner can tell a file in the making from one a killed writer left behind. Holding is
// advisory: only remove_unless_held respects it.
class HeldFile {
public:
    explicit HeldFile(UniqueFd fd) : fd_(std::move(fd)) {}

private:
    UniqueFd fd_;
};

// Creates `path` as a new empty file (mode 0644), held (see HeldFile). Nothing when something
// already has the name; an error for every other failure.
Result<std::optional<HeldFile>> create_held_file(const std::filesystem::path& path);

// How place_held_file puts a file at its new name without copying its bytes.
enum class Placing {
    Link,  // a second name for the same file; `source` keeps its own (links at `source` followed)
    Move,  // the file itself under the new name; `source` is gone (a link at `source` is refused)
};

// Puts the regular file `source` at `target`, replacing what is there, held (see HeldFile) from
// before it appears at `target`, and flushed to disk. Both names must lie in one file system.
// The system's error when the file system cannot ("Invalid cross-device link (os error 18)",
// "Operation not permitted (os error 1)" where it has no second names), when `source` is no
// regular file, or when another HeldFile holds it; nothing changes then.
Result<HeldFile> place_held_file(const std::filesystem::path& source, const std::filesystem::path& target,
                                 Placing placing);

// Removes the file at `path` unless a HeldFile holds it: true when it was removed, false when it
// is held or when, once judged, the name already stood for another file (that one is left to be
// judged on its own); the system's error otherwise (a missing file among them). A link is removed
// as a link. The removal and a create_held_file of the same name never cross: the creator retries
// when its new file was removed before it could hold it.
Result<bool> remove_unless_held(const std::filesystem::path& path);

// A new empty file (mode 0600) of a name of its own in `folder`, `prefix` followed by six letters
// and digits, held (see HeldFile) from the moment its name appears.
struct UniqueHeldFile {
    std::filesystem::path path;
    HeldFile held;
};
Result<UniqueHeldFile> create_unique_held_file(const std::filesystem::path& folder, std::string_view prefix);

// Creates a new empty file of a name of its own in `folder`, starting with `prefix`, and answers
// its path.
Result<std::filesystem::path> create_unique_file(const std::filesystem::path& folder,
                                                 std::string_view prefix);

// Creates a new empty folder of a name of its own in `parent` (owner-only, 0700), starting with
// `prefix`, and answers its path.
Result<std::filesystem::path> create_unique_folder(const std::filesystem::path& parent,
                                                   std::string_view prefix);

// Puts the folder `replacement` in the place of the folder `current`; afterwards `replacement`
// names the old copy. Both must lie in one file system. Where it can, the system exchanges the
// two names in one step, so `current` never goes missing; otherwise `current` is renamed aside
// to `replacement`'s name plus ".previous" and `replacement` renamed into its place, the old
// copy being put back when that second rename fails (and, in the rare case that the old copy
// cannot take `replacement`'s name after all, keeping the ".previous" one). On failure `current`
// is as it was.
Status swap_folders(const std::filesystem::path& current, const std::filesystem::path& replacement);

// Copies the regular file `source` into `target`, a regular file (emptied first) or a free name
// (created): `target` gets `source`'s bytes and permissions, through the kernel's own copy, which
// shares the blocks where the file system can (a semantic copy all the same). The bytes are not
// flushed to disk (sync_file does that). A `source` or an existing `target` that is no regular
// file ("Operation not supported (os error 95)"), one file under both names ("File exists (os
// error 17)") and every failed step are errors; `target` may then hold a part.
Status copy_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Flushes a written file's bytes to disk.
Status sync_file(const std::filesystem::path& path);

// Removes one file. Unlike std::filesystem::remove, a missing file is an error.
Status remove_file(const std::filesystem::path& path);

// Creates each missing folder of `folder`, the folder itself included, owner-only (0700), and
// answers the ones this call made, topmost first (one that another caller made meanwhile is not
// among them). Stops at the first that cannot be made.
std::vector<std::filesystem::path> create_private_folders(const std::filesystem::path& folder);

// Appends `bytes` to the file, creating it owner-only (0600) and its missing folders owner-only
// (0700). Appends of whole entries from several threads or processes never interleave. Never
// waits on a reader: anything at the path but a regular file is refused at once and nothing is
// written ("Invalid argument (os error 22)"; a pipe without a reader "No such device or address
// (os error 6)").
Status append_private(const std::filesystem::path& path, std::string_view bytes);

// Whole seconds since 1970 of the last change to the file (links followed); 0 when it cannot be
// read or lies before 1970.
std::uint64_t modified_seconds(const std::filesystem::path& path);

// The bytes of the regular files directly inside `folder` (not its sub-folders, not what a link
// there points to); 0 when it cannot be listed.
std::uint64_t folder_size(const std::filesystem::path& folder);

// The entry of `folder` whose name ends in `extension` (".als") with the newest modification
// second; on equal seconds the one listed first. Nothing when there is none or the folder cannot
// be listed.
std::optional<std::filesystem::path> newest_entry(const std::filesystem::path& folder,
                                                  std::string_view extension);

// --- What stands at a path ---

enum class PathKind { Missing, File, Folder, Link, Other };

struct PathInfo {
    PathKind kind = PathKind::Missing;
    std::uint64_t size = 0;         // a file's bytes; 0 for the other kinds
    std::uint32_t permissions = 0;  // the permission bits (07777)
    // Which file it is and when it last changed: two answers with equal values name the same,
    // unchanged file (a file replaced by a rename has another inode).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;  // since 1970, to the file system's precision
};

// What stands at `path`. Followed, a link answers what it reaches (a dangling one is Missing);
// refused, a link at the path's own name answers Link. Nothing at the name is no error; every
// other failure is (no access to a folder on the way, a file where a folder is expected: "Not a
// directory (os error 20)", a link loop).
Result<PathInfo> path_info(const std::filesystem::path& path, FinalLink final_link = FinalLink::Follow);

// The first link on the way from the folder `root` down to `path`: at a folder below `root` or at
// `path`'s own name (`root` and the folders above it are not looked at; they may be links of the
// producer's). Nothing when there is none, also when the way ends early at a missing entry or at
// a file. Each folder is opened from the one above it without following a link, so what is
// judged is the way itself, not a name looked up again. An error when `path` does not lie inside
// `root` ("Invalid argument (os error 22)") or a folder on the way cannot be opened.
Result<std::optional<std::filesystem::path>> first_link_below(const std::filesystem::path& root,
                                                              const std::filesystem::path& path);

// Whether something stands at the path; false too when that cannot be told.
bool exists(const std::filesystem::path& path, FinalLink final_link = FinalLink::Follow);

// Whether the path reaches a folder (links followed); false when that cannot be told.
bool is_folder(const std::filesystem::path& path);

// The bytes of the regular file the path reaches (links followed); another kind is an error
// ("Is a directory (os error 21)", "Invalid argument (os error 22)").
Result<std::uint64_t> file_size(const std::filesystem::path& path);

// The time of the last change to what the path reaches (links followed), to the system's
// precision; nothing when it cannot be read.
std::optional<std::filesystem::file_time_type> modified_time(const std::filesystem::path& path);

// Sets the permission bits (07777) of what the path reaches.
Status set_permissions(const std::filesystem::path& path, std::uint32_t permissions);

// The path with every link in its existing part resolved and "." and ".." elements gone; the
// part that does not exist is kept as written.
Result<std::filesystem::path> resolve_links(const std::filesystem::path& path);

// --- Changing folders ---

// Creates the folder and each missing folder above it (mode 0777 less the process's mask). An
// existing folder is no error; a file in the way is ("File exists (os error 17)").
Status create_folders(const std::filesystem::path& folder);

// create_folders, answering the folders this call made, topmost first: one that was there before
// (or that another caller made meanwhile) is not among them. On failure, the ones made before it
// stay made and go unlisted.
Result<std::vector<std::filesystem::path>> create_folders_made(const std::filesystem::path& folder);

// Gives `from` the name `to`, in one step within one file system: a file or link at `to` is
// replaced, and so is an empty folder when `from` is a folder. The system's error otherwise
// ("No such file or directory (os error 2)" for a missing `from`); nothing changes then.
Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives `from` the name `to` in one step unless something already has that name: true when
// renamed, false when `to` was taken (nothing changes then); the system's error otherwise.
Result<bool> rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes one file, link (never what it points to) or empty folder.
Status remove_entry(const std::filesystem::path& path);

// Removes the entry at `path` and, for a real folder, everything in it (deepest first). A link is
// removed as a link: nothing it points to is touched, in the tree or outside it. Each entry is
// removed by its name in its folder's descriptor, as an unpacking makes them, so a tree of any
// depth goes, one deeper than a path can name too; one descriptor is held at a time. Goes on past
// what cannot be removed and answers the first failure; nothing at `path` is no error.
Status remove_tree(const std::filesystem::path& path);

// remove_tree with each entry removed through `remove_one`, by its whole path: only a tree that
// a path can name goes whole.
using EntryRemoval = std::function<Status(const std::filesystem::path&)>;
Status remove_tree(const std::filesystem::path& path, const EntryRemoval& remove_one);

}  // namespace tavrine::platform
