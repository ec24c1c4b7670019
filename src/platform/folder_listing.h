#pragma once
// Reading a folder's entries: how every subsystem lists a folder. For walks over the
// producer's own folders (sample banks), where a link may lead anywhere, also back up the tree,
// each listing names the folder it read (device and inode) so a walker can tell a folder it is
// already inside.
//
// Thread-safety: every function may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tavrine::platform {

// Which folder a path reaches, links followed: equal identities are the same folder.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// What the listing itself tells of an entry, without a metadata query. `Unknown` (a file system
// that does not say) and `Link` need `folder_identity` to learn whether they reach a folder.
enum class EntryKind { File, Folder, Link, Other, Unknown };

struct FolderEntry {
    std::string name;  // the entry's name as the file system holds it (bytes)
    EntryKind kind;
};

struct FolderListing {
    FolderIdentity identity;           // of the folder listed
    std::vector<FolderEntry> entries;  // in the order the file system lists them; no "." or ".."
};

// The folder's entries, read whole so that no descriptor stays open while the caller goes deeper.
// Links are followed to the folder. The error is the system's text (a file: "Not a directory (os
// error 20)").
Result<FolderListing> list_folder(const std::filesystem::path& folder);

// The path of an entry of the listing of `folder`.
std::filesystem::path entry_path(const std::filesystem::path& folder, const FolderEntry& entry);

// Whether an entry of `folder` reaches a folder, links followed: the listed kind where it tells,
// else the file system's answer (false when that cannot be told).
bool reaches_folder(const std::filesystem::path& folder, const FolderEntry& entry);

// The identity of the folder the path reaches (links followed); nothing when the path does not
// reach a folder (missing, a file, a dangling link, a link loop, no access to its metadata).
std::optional<FolderIdentity> folder_identity(const std::filesystem::path& path);

}  // namespace tavrine::platform
