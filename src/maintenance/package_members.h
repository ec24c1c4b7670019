#pragma once
// What a signed package may hold: only what a program folder holds. Judged member by member as
// the package is read, before each member is written, and once more over all links at the end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/package_archive.h"

namespace tavrine::maintenance {

// The most a package of this size may unpack to: twenty times its size, and at least 64 MiB
// (a program folder compresses to about a third; small packages keep room).
std::uint64_t max_unpacked_bytes(std::uint64_t package_bytes);

// The most members a package may hold, and the most names the new folder may hold (the folders
// on the way to each member included): a program folder holds a few dozen, and every name costs
// the unpacking its own writes whatever its size (100,000 empty folders pack into 470 KB).
inline constexpr std::size_t max_package_members = 10'000;

// The rules, fed every member in the package's order. Each refusal is invalid_package_text:
// a name outside the folder (safe_member_name); a kind other than file, folder, link or hard link;
// a set-user-id or set-group-id mode; a name that is taken already, or that lies below a link or
// a file; a hard link to anything but a file listed before it; files adding up to more than
// `max_bytes`; more than `max_members` members or names; and, at the end, no member at all or a
// link whose target leaves the new folder or passes through another link of the package.
class PackageRules {
public:
    explicit PackageRules(std::uint64_t max_bytes, std::size_t max_members = max_package_members)
        : max_bytes_(max_bytes), max_members_(max_members) {}

    Status admit(const platform::ArchiveMember& member);
    Status finish() const;

private:
    enum class Taken { Folder, File, Link };
    // The new folder as the package names it: each name once, in the folder that holds it (the
    // first is the new folder itself), so that a member's name and a link's target are judged by
    // walking them element by element, never by comparing whole paths.
    struct Name {
        Taken kind;
        std::size_t parent;
        std::map<std::string, std::size_t, std::less<>> children;
    };
    static constexpr std::size_t nowhere = static_cast<std::size_t>(-1);

    // The name `element` in the folder `folder`, or nowhere.
    std::size_t find(std::size_t folder, std::string_view element) const;
    // Adds the name, or answers nowhere when the folder would hold more names than allowed.
    std::size_t add(std::size_t folder, const std::string& element, Taken kind);
    bool link_stays_inside(std::size_t folder, std::string_view target) const;

    std::uint64_t max_bytes_;
    std::size_t max_members_;
    std::uint64_t total_ = 0;
    std::size_t members_ = 0;
    std::vector<Name> names_{{Taken::Folder, nowhere, {}}};
    // Each link's folder and target, judged at the end against every link of the package.
    std::vector<std::pair<std::size_t, std::string>> links_;
};

}  // namespace tavrine::maintenance
