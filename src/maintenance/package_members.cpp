#include "maintenance/package_members.h"

#include <charconv>
#include <set>
#include <vector>

#include "maintenance/package_install.h"

namespace tavrine::maintenance {

namespace {

constexpr std::uint64_t min_unpacked_bound = 64ull * 1024 * 1024;
constexpr std::uint64_t unpacked_ratio = 20;

std::string_view next_word(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    auto end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(word.size());
    return word;
}

bool take_prefix(std::string_view& rest, std::string_view prefix) {
    if (rest.substr(0, prefix.size()) != prefix) return false;
    rest.remove_prefix(prefix.size());
    return true;
}

// A name in tar's C quoting: "…" with backslash escapes, octal ones for other bytes.
std::optional<std::string> take_quoted(std::string_view& rest) {
    if (!take_prefix(rest, "\"")) return std::nullopt;
    std::string text;
    while (!rest.empty()) {
        char c = rest.front();
        rest.remove_prefix(1);
        if (c == '"') return text;
        if (c != '\\') {
            text += c;
            continue;
        }
        if (rest.empty()) return std::nullopt;
        char e = rest.front();
        rest.remove_prefix(1);
        switch (e) {
            case 'a': text += '\a'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'v': text += '\v'; break;
            case '\\':
            case '"':
            case '\'':
            case '?':
            case ' ': text += e; break;
            default: {
                if (e < '0' || e > '7') return std::nullopt;
                int value = e - '0';
                for (int i = 0; i < 2 && !rest.empty() && rest.front() >= '0' && rest.front() <= '7'; ++i) {
                    value = value * 8 + (rest.front() - '0');
                    rest.remove_prefix(1);
                }
                text += static_cast<char>(value);
            }
        }
    }
    return std::nullopt;
}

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

// True when a folder on the way to the path (the path itself excluded) is a link of the package:
// there the package's names would no longer say where things land.
bool below_a_link(const std::vector<std::string>& elements, const std::set<std::string>& links) {
    for (std::size_t count = 1; count < elements.size(); ++count)
        if (links.count(joined(elements, count))) return true;
    return false;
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

std::optional<PackageMember> read_member(std::string_view line) {
    std::string_view rest = line;
    std::string_view mode = next_word(rest);
    if (mode.size() != 10) return std::nullopt;
    PackageMember member;
    member.kind = mode[0];
    member.set_id = mode[3] == 's' || mode[3] == 'S' || mode[6] == 's' || mode[6] == 'S';
    next_word(rest);  // owner/group
    std::string_view size = next_word(rest);
    auto [end, failure] = std::from_chars(size.data(), size.data() + size.size(), member.size);
    // A device's "major,minor" is not a size; its kind refuses it anyway.
    if (failure != std::errc() || end != size.data() + size.size()) member.size = 0;
    next_word(rest);  // date
    next_word(rest);  // time
    if (!take_prefix(rest, " ")) return std::nullopt;
    auto name = take_quoted(rest);
    if (!name) return std::nullopt;
    member.name = std::move(*name);
    if (member.kind == 'l' || member.kind == 'h') {
        if (!take_prefix(rest, member.kind == 'l' ? " -> " : " link to ")) return std::nullopt;
        auto target = take_quoted(rest);
        if (!target) return std::nullopt;
        member.target = std::move(*target);
    }
    if (!rest.empty()) return std::nullopt;
    return member;
}

std::uint64_t max_unpacked_bytes(std::size_t package_bytes) {
    return std::max<std::uint64_t>(min_unpacked_bound, unpacked_ratio * package_bytes);
}

Status check_package_listing(std::string_view listing, std::uint64_t max_bytes) {
    std::vector<PackageMember> members;
    while (!listing.empty()) {
        auto end = listing.find('\n');
        auto member = read_member(listing.substr(0, end));
        if (!member || !safe_member_name(member->name)) return error(invalid_package_text);
        members.push_back(std::move(*member));
        if (end == std::string_view::npos) break;
        listing.remove_prefix(end + 1);
    }
    if (members.empty()) return error(invalid_package_text);

    auto path_of = [](std::string_view name) {
        const auto elements = elements_of(name);
        return joined(elements, elements.size());
    };
    std::set<std::string> links;
    for (const auto& member : members)
        if (member.kind == 'l') links.insert(path_of(member.name));
    // A hard link repeats a file listed before it. tar lists a target with its leading "../" or
    // "/" taken off, so a target outside is one that names no file of the package.
    std::set<std::string> files;
    std::uint64_t total = 0;
    for (const auto& member : members) {
        const auto elements = elements_of(member.name);
        bool allowed = member.kind == '-' || member.kind == 'd' || member.kind == 'l' || member.kind == 'h';
        if (!allowed || member.set_id || below_a_link(elements, links)) return error(invalid_package_text);
        if (member.kind == 'l' && (elements.empty() || !link_stays_inside(elements, member.target, links)))
            return error(invalid_package_text);
        if (member.kind == 'h' && (!safe_member_name(member.target) || !files.count(path_of(member.target))))
            return error(invalid_package_text);
        if (member.kind == '-') {
            if (member.size > max_bytes - total) return error(invalid_package_text);
            total += member.size;
            files.insert(path_of(member.name));
        }
    }
    return {};
}

}  // namespace tavrine::maintenance
