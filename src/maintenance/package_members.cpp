#include "maintenance/package_members.h"

#include <algorithm>

#include "maintenance/package_install.h"

namespace tavrine::maintenance {

namespace {

using platform::ArchiveMemberKind;

constexpr std::uint64_t min_unpacked_bound = 64ull * 1024 * 1024;
constexpr std::uint64_t unpacked_ratio = 20;
constexpr std::uint32_t set_id_bits = 06000;

// The name's elements without "." and empty ones ("./a//b/" is a/b).
std::vector<std::string> elements_of(std::string_view name) {
    std::vector<std::string> elements;
    while (!name.empty()) {
        auto end = name.find('/');
        std::string_view element = name.substr(0, end);
        if (!element.empty() && element != ".") elements.emplace_back(element);
        if (end == std::string_view::npos) break;
        name.remove_prefix(end + 1);
    }
    return elements;
}

}  // namespace

std::uint64_t max_unpacked_bytes(std::uint64_t package_bytes) {
    return std::max<std::uint64_t>(min_unpacked_bound, unpacked_ratio * package_bytes);
}

std::size_t PackageRules::find(std::size_t folder, std::string_view element) const {
    const auto& children = names_[folder].children;
    auto found = children.find(element);
    return found == children.end() ? nowhere : found->second;
}

std::size_t PackageRules::add(std::size_t folder, const std::string& element, Taken kind) {
    // The first name is the new folder itself, which the package does not add.
    if (names_.size() > max_members_) return nowhere;
    names_.push_back({kind, folder, {}});
    names_[folder].children.emplace(element, names_.size() - 1);
    return names_.size() - 1;
}

Status PackageRules::admit(const platform::ArchiveMember& member) {
    const Error refused = error(invalid_package_text);
    if (++members_ > max_members_) return refused;
    if (!safe_member_name(member.name) || (member.mode & set_id_bits) != 0) return refused;
    const auto elements = elements_of(member.name);
    // Only the folder itself may be named by nothing but "." and slashes.
    if (elements.empty()) return member.kind == ArchiveMemberKind::Folder ? Status() : refused;
    // The folders on the way are made as well, and count as names. Below a link the names would
    // no longer say where things land; below a file nothing lands.
    std::size_t folder = 0;
    for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
        std::size_t next = find(folder, elements[i]);
        if (next == nowhere) next = add(folder, elements[i], Taken::Folder);
        if (next == nowhere || names_[next].kind != Taken::Folder) return refused;
        folder = next;
    }
    const std::string& last = elements.back();
    const std::size_t existing = find(folder, last);
    switch (member.kind) {
        case ArchiveMemberKind::Folder:
            if (existing != nowhere) return names_[existing].kind == Taken::Folder ? Status() : refused;
            return add(folder, last, Taken::Folder) != nowhere ? Status() : refused;
        case ArchiveMemberKind::File:
            if (existing != nowhere || member.size > max_bytes_ - total_) return refused;
            total_ += member.size;
            return add(folder, last, Taken::File) != nowhere ? Status() : refused;
        case ArchiveMemberKind::HardLink: {
            // The target names a file listed before it; a target outside names none of them.
            if (existing != nowhere || !safe_member_name(member.target)) return refused;
            const auto target = elements_of(member.target);
            std::size_t file = target.empty() ? nowhere : 0;
            for (const auto& element : target)
                if (file != nowhere) file = find(file, element);
            if (file == nowhere || names_[file].kind != Taken::File) return refused;
            return add(folder, last, Taken::File) != nowhere ? Status() : refused;
        }
        case ArchiveMemberKind::Link:
            if (existing != nowhere || add(folder, last, Taken::Link) == nowhere) return refused;
            links_.emplace_back(folder, member.target);
            return {};
        case ArchiveMemberKind::Other: return refused;
    }
    return refused;
}

// A link's target, read from the folder that holds the link, must stay inside the new folder, and
// it may pass through no other link of the package: it may name one as its last element (a
// library's "libtone.so -> libtone.so.1"), but never go on below or above it. Where every element
// before the last is a folder of the package (or nothing, and the system stops there), the
// target lands where its names say; a link in between would move the walk elsewhere ("b -> ."
// makes "b/b/.." the folder above the new one).
bool PackageRules::link_stays_inside(std::size_t folder, std::string_view target) const {
    if (target.empty() || target.front() == '/') return false;
    // The names from the new folder down to where the walk is; nowhere for a name the package
    // does not hold.
    std::vector<std::size_t> at;
    for (std::size_t name = folder; name != nowhere; name = names_[name].parent) at.push_back(name);
    std::reverse(at.begin(), at.end());
    for (const auto& element : elements_of(target)) {
        if (at.back() != nowhere && names_[at.back()].kind == Taken::Link) return false;
        if (element == "..") {
            if (at.size() == 1) return false;
            at.pop_back();
        } else {
            at.push_back(at.back() == nowhere ? nowhere : find(at.back(), element));
        }
    }
    return true;
}

Status PackageRules::finish() const {
    if (members_ == 0) return error(invalid_package_text);
    for (const auto& [folder, target] : links_)
        if (!link_stays_inside(folder, target)) return error(invalid_package_text);
    return {};
}

}  // namespace tavrine::maintenance
