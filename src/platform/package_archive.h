#pragma once
// Reading a gzip-compressed tar archive (any of tar's formats: gnu, ustar, pax) member by member
// and unpacking it into a folder in the same single pass. The caller decides which members may be
// written: each one is shown to it, with its real type, mode and size, before anything of it is.
//
// Thread-safety: unpack_archive may be called from any thread; one call per target folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"

namespace tavrine::platform {

enum class ArchiveMemberKind {
    File,
    Folder,
    Link,      // a symbolic link
    HardLink,  // a second name of a file listed before it
    Other,     // devices, FIFOs, sockets, sparse files and anything else
};

struct ArchiveMember {
    ArchiveMemberKind kind = ArchiveMemberKind::Other;
    // Permission bits with set-user-id, set-group-id and sticky (07777).
    std::uint32_t mode = 0;
    // A file's bytes (0 for the other kinds).
    std::uint64_t size = 0;
    // As the archive spells it ("./bin/x", "/etc/passwd" and "../x" included).
    std::string name;
    // A link's target as written; for a hard link, the member it repeats.
    std::string target;
};

struct UnpackChecks {
    // Called for each member before any of it is written; an error ends the unpacking with it.
    std::function<Status(const ArchiveMember&)> member;
    // Called once after the last member and before any symbolic link is made: links are made
    // last, so that nothing is ever written through one.
    std::function<Status()> all_members;
};

// Unpacks `archive` into the existing empty folder `folder`: files, folders, hard links and (at
// the end) symbolic links, creating missing folders on the way. Files and folders get the
// member's permission bits through the umask (never set-id or sticky bits) and belong to the
// caller; a folder the caller could not write into is made writable while unpacking and gets its
// mode at the end. Nothing is replaced: a member whose name is taken (but a folder listed again)
// fails with the system's error. Errors: a check's own error as it is; the archive reader's
// text; the system's error text of a failed write. On failure `folder` may hold a part; the
// caller removes it.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                      const UnpackChecks& checks);

}  // namespace tavrine::platform
