#pragma once
// Files and folders, as the program needs them beyond std::filesystem: durable replacement,
// bounded reads, exclusive creation and the few listings the subsystems share.
//
// Errors are values: a failed step answers the system's text ("<message> (os error N)").
// Thread-safety: every function may be called from any thread; none serialises callers of the
// same path (core/file_lock.h does that where it matters).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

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
// come back (none when even the last line is longer). A missing file, a folder or a read
// failure is an error.
Result<std::string> read_last_lines(const std::filesystem::path& path, std::size_t lines,
                                    std::size_t max_bytes);

// Creates `path` as a new empty file (mode 0644). True when this call created it, false when
// something already had the name; an error for every other failure.
Result<bool> create_new_file(const std::filesystem::path& path);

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

// Appends `bytes` to the file, creating it owner-only (0600) and its missing folders owner-only
// (0700). Appends of whole entries from several threads or processes never interleave.
Status append_private(const std::filesystem::path& path, std::string_view bytes);

// Whole seconds since 1970 of the last change to the file (links followed); 0 when it cannot be
// read or lies before 1970.
std::uint64_t modified_seconds(const std::filesystem::path& path);

// The bytes of the regular files directly inside `folder` (not its sub-folders); 0 when it
// cannot be listed.
std::uint64_t folder_size(const std::filesystem::path& folder);

// The entry of `folder` whose name ends in `extension` (".als") with the newest modification
// second; on equal seconds the one listed first. Nothing when there is none or the folder cannot
// be listed.
std::optional<std::filesystem::path> newest_entry(const std::filesystem::path& folder,
                                                  std::string_view extension);

}  // namespace tavrine::platform
