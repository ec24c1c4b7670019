// libarchive reads the package; every write is made here, relative to the target folder's
// descriptor, never following a link.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/descriptor.h"
#include "platform/os_error.h"
#include "platform/package_archive.h"

namespace tavrine::platform {

namespace {

constexpr std::size_t read_block_bytes = 64 * 1024;

struct ReaderDeleter {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

std::string reader_error(struct archive* reader) {
    const char* text = archive_error_string(reader);
    return text && *text ? text : "the archive cannot be read";
}

ArchiveMember member_of(struct archive_entry* entry) {
    ArchiveMember member;
    const char* name = archive_entry_pathname(entry);
    member.name = name ? name : "";
    member.mode = static_cast<std::uint32_t>(archive_entry_perm(entry)) & 07777;
    // A hard link is told by its target, whatever type its header carries.
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        member.kind = ArchiveMemberKind::HardLink;
        member.target = hardlink;
        return member;
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            // A sparse file's holes would unpack to more than it declares.
            member.kind =
                archive_entry_sparse_reset(entry) > 0 ? ArchiveMemberKind::Other : ArchiveMemberKind::File;
            member.size =
                archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
            break;
        case AE_IFDIR: member.kind = ArchiveMemberKind::Folder; break;
        case AE_IFLNK: {
            member.kind = ArchiveMemberKind::Link;
            const char* target = archive_entry_symlink(entry);
            member.target = target ? target : "";
            break;
        }
        default: member.kind = ArchiveMemberKind::Other;
    }
    return member;
}

// The name relative to the target folder: "./a//b/" is "a/b"; the folder itself is "".
std::string relative_name(const std::string& name) {
    std::string path;
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        std::string element = name.substr(at, end - at);
        if (!element.empty() && element != ".") path += (path.empty() ? "" : "/") + element;
        at = end + 1;
    }
    return path;
}

Status system_error() {
    return error(last_os_error_text());
}

// The folders made so far, by name relative to the target folder. A member's parents are made
// once each, and a folder listed again is left as it is: each folder on the way, tried again for
// every member below it, would cost each member as many walks of its name as it has elements.
using MadeFolders = std::set<std::string, std::less<>>;

// Creates the missing folders above `path` (mode 0777 through the umask, as tar does).
Status create_parents(int root, const std::string& path, MadeFolders& made) {
    std::vector<std::size_t> missing;  // where each missing parent's name ends, deepest first
    for (std::size_t end = path.rfind('/'); end != std::string::npos && end > 0;
         end = path.rfind('/', end - 1)) {
        if (made.count(std::string_view(path).substr(0, end))) break;
        missing.push_back(end);
    }
    for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
        std::string parent = path.substr(0, *end);
        if (::mkdirat(root, parent.c_str(), 0777) != 0 && errno != EEXIST) return system_error();
        made.insert(std::move(parent));
    }
    return {};
}

// A folder that the unpacking made writable for itself, and the mode it gets at the end.
struct HeldOpenFolder {
    std::string path;
    mode_t mode;
};

Status make_folder(int root, const std::string& path, std::uint32_t mode,
                   std::vector<HeldOpenFolder>& held_open, MadeFolders& made) {
    if (path.empty() || made.count(path)) return {};  // the target folder itself: its mode is the caller's
    if (::mkdirat(root, path.c_str(), mode & 0777) != 0) {
        struct stat existing {};
        if (errno == EEXIST && ::fstatat(root, path.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(existing.st_mode)) {
            made.insert(path);
            return {};
        }
        return system_error();
    }
    made.insert(path);
    struct stat created {};
    if (::fstatat(root, path.c_str(), &created, AT_SYMLINK_NOFOLLOW) != 0) return system_error();
    const mode_t given = created.st_mode & 0777;
    if ((given & 0700) != 0700) {
        if (::fchmodat(root, path.c_str(), given | 0700, 0) != 0) return system_error();
        held_open.push_back({path, given});
    }
    return {};
}

Status write_file(struct archive* reader, int root, const std::string& path, const ArchiveMember& member) {
    UniqueFd file(::openat(root, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(member.mode & 0777)));
    if (!file.valid()) return system_error();
    std::vector<char> block(read_block_bytes);
    std::uint64_t written = 0;
    for (;;) {
        la_ssize_t got = archive_read_data(reader, block.data(), block.size());
        if (got < 0) return error(reader_error(reader));
        if (got == 0) break;
        written += static_cast<std::uint64_t>(got);
        // The checks judged the declared size; never write past it.
        if (written > member.size) return error("a member of the archive holds more than its size");
        TRY(write_all(file.get(), std::string_view(block.data(), static_cast<std::size_t>(got))));
    }
    return {};
}

}  // namespace

Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                      const UnpackChecks& checks) {
    UniqueFd source(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.valid()) return system_error();
    UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) return system_error();

    Reader reader(archive_read_new());
    if (!reader) return error("the archive reader cannot be created");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_fd(reader.get(), source.get(), read_block_bytes) != ARCHIVE_OK)
        return error(reader_error(reader.get()));

    struct PendingLink {
        std::string path;
        std::string target;
    };
    std::vector<PendingLink> links;
    std::vector<HeldOpenFolder> held_open;
    MadeFolders made;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int got = archive_read_next_header(reader.get(), &entry);
        if (got == ARCHIVE_EOF) break;
        if (got < ARCHIVE_WARN) return error(reader_error(reader.get()));
        const ArchiveMember member = member_of(entry);
        TRY(checks.member(member));
        const std::string path = relative_name(member.name);
        if (path.empty() && member.kind != ArchiveMemberKind::Folder)
            return error("a member of the archive has no name");
        TRY(create_parents(root.get(), path, made));
        switch (member.kind) {
            case ArchiveMemberKind::File: TRY(write_file(reader.get(), root.get(), path, member)); break;
            case ArchiveMemberKind::Folder:
                TRY(make_folder(root.get(), path, member.mode, held_open, made));
                break;
            case ArchiveMemberKind::HardLink:
                if (::linkat(root.get(), relative_name(member.target).c_str(), root.get(), path.c_str(), 0) !=
                    0)
                    return system_error();
                break;
            case ArchiveMemberKind::Link: links.push_back({path, member.target}); break;
            case ArchiveMemberKind::Other: return error("a member of the archive is of a kind not unpacked");
        }
    }
    TRY(checks.all_members());
    for (const auto& link : links) {
        TRY(create_parents(root.get(), link.path, made));
        if (::symlinkat(link.target.c_str(), root.get(), link.path.c_str()) != 0) return system_error();
    }
    // Innermost first, so that a parent closed to its owner is closed last.
    for (auto folder_mode = held_open.rbegin(); folder_mode != held_open.rend(); ++folder_mode)
        if (::fchmodat(root.get(), folder_mode->path.c_str(), folder_mode->mode, 0) != 0)
            return system_error();
    return {};
}

}  // namespace tavrine::platform
