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

std::string joined(const std::vector<std::string>& elements, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i ? "/" : "") + elements[i];
    return path;
}

// A link's target, read from the folder that holds the link, must stay inside the new folder. A
// ".." may not step back out of a link: a link to "." would make that step leave the folder.
bool link_stays_inside(const std::vector<std::string>& link, std::string_view target,
                       const std::set<std::string>& links) {
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string> at(link.begin(), link.end() - 1);
    while (!target.empty()) {
        auto end = target.find('/');
        std::string_view element = target.substr(0, end);
        if (element == "..") {
            if (at.empty() || links.count(joined(at, at.size()))) return false;
            at.pop_back();
        } else if (!element.empty() && element != ".") {
            at.emplace_back(element);
        }
        if (end == std::string_view::npos) break;
        target.remove_prefix(end + 1);
    }
    return true;
}

}  // namespace

std::uint64_t max_unpacked_bytes(std::uint64_t package_bytes) {
    return std::max<std::uint64_t>(min_unpacked_bound, unpacked_ratio * package_bytes);
}

Status PackageRules::admit(const platform::ArchiveMember& member) {
    const Error refused = error(invalid_package_text);
    any_member_ = true;
    if (!safe_member_name(member.name) || (member.mode & set_id_bits) != 0) return refused;
    const auto elements = elements_of(member.name);
    const std::string path = joined(elements, elements.size());
    // Only the folder itself may be named by nothing but "." and slashes.
    if (elements.empty()) return member.kind == ArchiveMemberKind::Folder ? Status() : refused;
    // Below a link the names would no longer say where things land; below a file nothing lands.
    for (std::size_t count = 1; count < elements.size(); ++count) {
        auto [at, fresh] = taken_.emplace(joined(elements, count), Taken::Folder);
        if (!fresh && at->second != Taken::Folder) return refused;
    }
    auto existing = taken_.find(path);
    switch (member.kind) {
        case ArchiveMemberKind::Folder:
            if (existing != taken_.end() && existing->second != Taken::Folder) return refused;
            taken_[path] = Taken::Folder;
            return {};
        case ArchiveMemberKind::File:
            if (existing != taken_.end() || member.size > max_bytes_ - total_) return refused;
            total_ += member.size;
            taken_[path] = Taken::File;
            return {};
        case ArchiveMemberKind::HardLink: {
            // The target names a file listed before it; a target outside names none of them.
            if (existing != taken_.end() || !safe_member_name(member.target)) return refused;
            const auto target = elements_of(member.target);
            auto file = taken_.find(joined(target, target.size()));
            if (target.empty() || file == taken_.end() || file->second != Taken::File) return refused;
            taken_[path] = Taken::File;
            return {};
        }
        case ArchiveMemberKind::Link:
            if (existing != taken_.end()) return refused;
            taken_[path] = Taken::Link;
            links_.emplace_back(elements, member.target);
            link_paths_.insert(path);
            return {};
        case ArchiveMemberKind::Other: return refused;
    }
    return refused;
}

Status PackageRules::finish() const {
    if (!any_member_) return error(invalid_package_text);
    for (const auto& [elements, target] : links_)
        if (!link_stays_inside(elements, target, link_paths_)) return error(invalid_package_text);
    return {};
}

}  // namespace tavrine::maintenance
