// What stands at a path, and the folder changes of platform/files.h.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace tavrine::platform {

namespace fs = std::filesystem;

namespace {

PathKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return PathKind::File;
    if (S_ISDIR(mode)) return PathKind::Folder;
    if (S_ISLNK(mode)) return PathKind::Link;
    return PathKind::Other;
}

}  // namespace

Result<PathInfo> path_info(const fs::path& path, FinalLink final_link) {
    struct stat info {};
    const int done =
        final_link == FinalLink::Follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (done != 0) {
        if (errno == ENOENT) return PathInfo{};
        return error(last_os_error_text());
    }
    PathInfo answer;
    answer.kind = kind_of(info.st_mode);
    if (answer.kind == PathKind::File && info.st_size > 0)
        answer.size = static_cast<std::uint64_t>(info.st_size);
    answer.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
    answer.device = static_cast<std::uint64_t>(info.st_dev);
    answer.inode = static_cast<std::uint64_t>(info.st_ino);
    answer.modified_ns =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return answer;
}

Result<std::optional<fs::path>> first_link_below(const fs::path& root, const fs::path& path) {
    const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return error(os_error_text(EINVAL));
    if (relative == ".") return std::optional<fs::path>();

    UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        if (errno == ENOENT) return std::optional<fs::path>();
        return error(last_os_error_text());
    }
    fs::path way = root;
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        way /= *part;
        struct stat info {};
        if (::fstatat(folder.get(), part->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return std::optional<fs::path>();
            return error(last_os_error_text());
        }
        if (S_ISLNK(info.st_mode)) return std::optional<fs::path>(way);
        if (std::next(part) == relative.end() || !S_ISDIR(info.st_mode)) break;
        UniqueFd next(::openat(folder.get(), part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            // Swapped for a link since it was looked at.
            if (errno == ELOOP || errno == ENOTDIR) return std::optional<fs::path>(way);
            if (errno == ENOENT) return std::optional<fs::path>();
            return error(last_os_error_text());
        }
        folder = std::move(next);
    }
    return std::optional<fs::path>();
}

bool exists(const fs::path& path, FinalLink final_link) {
    auto info = path_info(path, final_link);
    return info.ok() && info->kind != PathKind::Missing;
}

bool is_folder(const fs::path& path) {
    auto info = path_info(path);
    return info.ok() && info->kind == PathKind::Folder;
}

Result<std::uint64_t> file_size(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return error(last_os_error_text());
    if (S_ISDIR(info.st_mode)) return error(os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return error(os_error_text(EINVAL));
    return info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::optional<fs::file_time_type> modified_time(const fs::path& path) {
    // The library's clock is the one the program compares with; its own query converts to it.
    std::error_code failure;
    auto time = fs::last_write_time(path, failure);
    if (failure) return std::nullopt;
    return time;
}

Status set_permissions(const fs::path& path, std::uint32_t permissions) {
    if (::chmod(path.c_str(), static_cast<mode_t>(permissions & 07777)) != 0)
        return error(last_os_error_text());
    return {};
}

Result<fs::path> resolve_links(const fs::path& path) {
    std::error_code failure;
    fs::path resolved = fs::weakly_canonical(path, failure);
    if (failure) return error(os_error_text(failure));
    return resolved;
}

Status create_folders(const fs::path& folder) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) return error(os_error_text(failure));
    return {};
}

Result<std::vector<fs::path>> create_folders_made(const fs::path& folder) {
    std::vector<fs::path> made;
    fs::path partial;
    for (const auto& element : folder) {
        partial /= element;
        if (element.empty() || element == "." || element == "..") continue;
        if (::mkdir(partial.c_str(), 0777) == 0) {
            made.push_back(partial);
        } else if (errno != EEXIST) {
            return error(last_os_error_text());
        }
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return error(last_os_error_text());
    if (!S_ISDIR(info.st_mode)) return error(os_error_text(EEXIST));
    return made;
}

Status rename_path(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return error(last_os_error_text());
    return {};
}

Result<bool> rename_if_free(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) return error(last_os_error_text());
    // A file system without the no-replace rename: a second name, which fails when taken, then the
    // first one goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        return error(last_os_error_text());
    }
    if (::unlink(from.c_str()) != 0) return error(last_os_error_text());
    return true;
}

Status remove_entry(const fs::path& path) {
    // remove() unlinks a file or link and takes an empty folder away with rmdir.
    if (::remove(path.c_str()) != 0) return error(last_os_error_text());
    return {};
}

namespace {

// The names in the folder open at `folder` (not "." and ".."); `folder` stays open and its own.
Result<std::vector<std::string>> names_in(int folder) {
    const int listed = ::dup(folder);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing) {
        std::string failure = last_os_error_text();
        if (listed >= 0) ::close(listed);
        return error(std::move(failure));
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

// A folder on the way down from the tree's top: which folder it is, its names and the next one
// to remove.
struct FolderOnTheWay {
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> names;
    std::size_t next = 0;
};

Result<FolderOnTheWay> folder_at(int folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return error(last_os_error_text());
    FolderOnTheWay way{info.st_dev, info.st_ino, {}, 0};
    way.names = TRY(names_in(folder));
    return way;
}

// Empties the folder open at `top`, each entry removed by its name in its own folder's
// descriptor, so that a tree deeper than a path can name goes too. One descriptor is open at a
// time whatever the depth: the way back up is "..", checked to be the folder the way came down
// from, and a tree moved meanwhile is left where it went. Goes on past what cannot be removed
// and answers the first failure.
Status empty_folder(UniqueFd top) {
    Status first;
    auto failed = [&first](Status status) {
        if (first.ok() && !status.ok()) first = std::move(status);
    };
    UniqueFd folder = std::move(top);
    auto listed = folder_at(folder.get());
    if (!listed.ok()) return std::move(listed).take_error();
    std::vector<FolderOnTheWay> way{std::move(listed.value())};
    while (!way.empty()) {
        FolderOnTheWay& here = way.back();
        if (here.next < here.names.size()) {
            const std::string& name = here.names[here.next++];
            struct stat info {};
            if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) failed(error(last_os_error_text()));
                continue;
            }
            if (!S_ISDIR(info.st_mode)) {
                if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT)
                    failed(error(last_os_error_text()));
                continue;
            }
            // Never opened through a link: one swapped in since the look is refused.
            UniqueFd below(
                ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!below.valid()) {
                failed(error(last_os_error_text()));
                continue;
            }
            auto inside = folder_at(below.get());
            if (!inside.ok()) {
                failed(std::move(inside).take_error());
                continue;
            }
            way.push_back(std::move(inside.value()));
            folder = std::move(below);
            continue;
        }
        // This folder is emptied: back up, where it goes.
        way.pop_back();
        if (way.empty()) break;
        UniqueFd above(::openat(folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (!above.valid() || ::fstat(above.get(), &info) != 0) {
            failed(error(last_os_error_text()));
            return first;
        }
        if (info.st_dev != way.back().device || info.st_ino != way.back().inode) {
            // Moved while it was emptied: what is left is no longer in the tree.
            failed(error(os_error_text(ENOENT)));
            return first;
        }
        folder = std::move(above);
        const std::string& emptied = way.back().names[way.back().next - 1];
        if (::unlinkat(folder.get(), emptied.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            failed(error(last_os_error_text()));
    }
    return first;
}

}  // namespace

Status remove_tree(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return error(last_os_error_text());
    }
    Status first;
    if (S_ISDIR(info.st_mode)) {
        // Never opened through a link: the entry was a real folder a moment ago, and one swapped
        // for a link since is refused rather than followed.
        UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.valid())
            first = empty_folder(std::move(folder));
        else
            first = error(last_os_error_text());
    }
    Status removed = remove_entry(path);
    return first.ok() ? removed : first;
}

Status remove_tree(const fs::path& path, const EntryRemoval& remove_one) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return error(last_os_error_text());
    }
    Status first;
    if (S_ISDIR(info.st_mode)) {
        // Never opened through a link: the entry was a real folder a moment ago, and one swapped
        // for a link since is refused rather than followed.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!listing) {
            first = error(last_os_error_text());
            if (fd >= 0) ::close(fd);
        } else {
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(listing)) {
                const std::string_view name = entry->d_name;
                if (name != "." && name != "..") names.emplace_back(name);
            }
            ::closedir(listing);
            for (const auto& name : names) {
                Status removed = remove_tree(path / name, remove_one);
                if (first.ok() && !removed.ok()) first = std::move(removed);
            }
        }
    }
    Status removed = remove_one(path);
    return first.ok() ? removed : first;
}

}  // namespace tavrine::platform
