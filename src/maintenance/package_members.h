#pragma once
// What a signed package may hold: only what a program folder holds. Judged member by member as
// the package is read, before each member is written, and once more over all links at the end.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/package_archive.h"

namespace tavrine::maintenance {

// The most a package of this size may unpack to: twenty times its size, and at least 64 MiB
// (a program folder compresses to about a third; small packages keep room).
std::uint64_t max_unpacked_bytes(std::uint64_t package_bytes);

// The rules, fed every member in the package's order. Each refusal is invalid_package_text:
// a name outside the folder (safe_member_name); a kind other than file, folder, link or hard link;
// a set-user-id or set-group-id mode; a name that is taken already, or that lies below a link or
// a file; a hard link to anything but a file listed before it; files adding up to more than
// `max_bytes`; and, at the end, no member at all or a link whose target leaves the new folder or
// climbs back out of a link with "..".
class PackageRules {
public:
    explicit PackageRules(std::uint64_t max_bytes) : max_bytes_(max_bytes) {}

    Status admit(const platform::ArchiveMember& member);
    Status finish() const;

private:
    enum class Taken { Folder, File, Link };

    std::uint64_t max_bytes_;
    std::uint64_t total_ = 0;
    bool any_member_ = false;
    // Every path named so far, the folders on the way to each included.
    std::map<std::string, Taken> taken_;
    // Each link's elements and target, judged at the end against every link of the package.
    std::vector<std::pair<std::vector<std::string>, std::string>> links_;
    std::set<std::string> link_paths_;
};

}  // namespace tavrine::maintenance
