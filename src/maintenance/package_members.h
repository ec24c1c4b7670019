#pragma once
// What a signed package may hold: only what a program folder holds. Read from tar's verbose
// listing before anything is unpacked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrine::maintenance {

// The arguments after "tar" that list a gzip-compressed package in the form read_member expects.
inline constexpr const char* member_listing_arguments[] = {
    "--list", "--verbose", "--gzip", "--numeric-owner", "--quoting-style=c", "--full-time"};

struct PackageMember {
    // tar's type letter: '-' file, 'd' folder, 'l' link, 'h' hard link; others (devices 'c'/'b',
    // FIFO 'p', sockets, sparse and volume members) are never accepted.
    char kind = '?';
    // Set-user-id or set-group-id in its mode.
    bool set_id = false;
    std::uint64_t size = 0;
    std::string name;
    // A link's target (for a hard link, the member it repeats).
    std::string target;
};

// One line of the listing; nothing when it is not in the expected form.
std::optional<PackageMember> read_member(std::string_view line);

// The most a package of this size may unpack to: twenty times its size, and at least 64 MiB
// (a program folder compresses to about a third; small packages keep room).
std::uint64_t max_unpacked_bytes(std::size_t package_bytes);

// Checks a whole listing: at least one member; every name inside the folder (safe_member_name);
// only files, folders and links; no set-user-id or set-group-id mode; no member below a link;
// every link's target inside the new folder, never climbing out of a link with ".."; a hard link
// only to a file listed before it; and the files' sizes adding up to at most `max_bytes`. The
// error is invalid_package_text.
Status check_package_listing(std::string_view listing, std::uint64_t max_bytes);

}  // namespace tavrine::maintenance
