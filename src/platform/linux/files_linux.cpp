#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/os_error.h"

namespace tavrine::platform {

namespace fs = std::filesystem;

namespace {

// Makes a finished rename durable; a failure here changes nothing the caller can act on.
void sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

// Creates the file new, or fails: never opens what already has the name, a link included.
int create_exclusive(const fs::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Opens a regular file without ever waiting: O_NONBLOCK makes opening a pipe that no one reads
// or writes return at once instead of waiting for the other end, and the kind is then checked on
// what was opened, not on the name, which may change in between. A folder answers "Is a
// directory (os error 21)", every other kind (a pipe, a device, a socket) "Invalid argument (os
// error 22)". For a regular file O_NONBLOCK changes nothing.
Result<UniqueFd> open_regular_file(const fs::path& path, int flags, struct stat& info) {
    UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.valid()) return error(last_os_error_text());
    if (::fstat(fd.get(), &info) != 0) return error(last_os_error_text());
    if (S_ISDIR(info.st_mode)) return error(os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return error(os_error_text(EINVAL));
    return fd;
}

}  // namespace

Status replace_file(const fs::path& target, const fs::path& temporary, std::string_view bytes) {
    // A name already taken is a crash's leftover or a link planted to redirect the write: the
    // entry itself goes (unlink never follows a link) and the name is claimed afresh.
    UniqueFd fd(create_exclusive(temporary));
    if (!fd.valid() && errno == EEXIST) {
        if (::unlink(temporary.c_str()) != 0) return error(last_os_error_text());
        fd.reset(create_exclusive(temporary));
    }
    if (!fd.valid()) return error(last_os_error_text());
    // A temporary that may hold a part is removed; one that holds all the bytes stays when only
    // the rename fails, so the new content is not lost.
    auto fail = [&](std::string text) -> Status {
        fd.reset();
        ::unlink(temporary.c_str());
        return error(std::move(text));
    };
    if (Status written = write_all(fd.get(), bytes); !written.ok()) return fail(written.error());
    if (::fsync(fd.get()) != 0) return fail(last_os_error_text());
    if (::close(fd.release()) != 0) return fail(last_os_error_text());
    if (::rename(temporary.c_str(), target.c_str()) != 0) return error(last_os_error_text());
    sync_folder(target.parent_path());
    return {};
}

Result<std::string> read_file(const fs::path& path, std::size_t max_bytes, FinalLink final_link) {
    struct stat info {};
    UniqueFd fd = TRY(
        open_regular_file(path, final_link == FinalLink::Refuse ? O_RDONLY | O_NOFOLLOW : O_RDONLY, info));
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return error(os_error_text(EFBIG));
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return error(last_os_error_text());
        }
        if (got == 0) return text;
        if (text.size() + static_cast<std::size_t>(got) > max_bytes) return error(os_error_text(EFBIG));
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<std::string> read_last_lines(const fs::path& path, std::size_t lines, std::size_t max_bytes) {
    struct stat info {};
    UniqueFd fd = TRY(open_regular_file(path, O_RDONLY, info));
    const std::uint64_t size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (size == 0 || lines == 0) return std::string();

    auto read_at = [&](char* into, std::size_t count, std::uint64_t offset) -> Result<std::size_t> {
        std::size_t done = 0;
        while (done < count) {
            ssize_t got = ::pread(fd.get(), into + done, count - done, static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                return error(last_os_error_text());
            }
            if (got == 0) break;  // the file shrank meanwhile
            done += static_cast<std::size_t>(got);
        }
        return done;
    };

    // First pass, backwards in blocks: where the wanted lines start. Only one block is held.
    const std::uint64_t floor = size > max_bytes ? size - max_bytes : 0;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> earliest_line_end;  // of those counted, i.e. not the final byte
    std::size_t line_ends = 0;
    char block[65536];
    for (std::uint64_t end = size; end > floor && !start;) {
        const std::uint64_t begin = end - std::min<std::uint64_t>(sizeof block, end - floor);
        const std::size_t count = static_cast<std::size_t>(end - begin);
        if (TRY(read_at(block, count, begin)) < count) return std::string();  // shrank meanwhile
        for (std::size_t i = count; i-- > 0;) {
            // A final line end closes the last line; it does not start an empty one.
            if (block[i] != '\n' || begin + i == size - 1) continue;
            earliest_line_end = begin + i;
            if (++line_ends == lines) {
                start = begin + i + 1;
                break;
            }
        }
        end = begin;
    }
    if (!start) {
        char before = 0;
        if (floor == 0 || (TRY(read_at(&before, 1, floor - 1)) == 1 && before == '\n'))
            start = floor;  // the window begins at the start of a line
        else if (earliest_line_end)
            start = *earliest_line_end + 1;  // keep only the whole lines inside the bound
        else
            return std::string();  // even the last line is longer than the bound
    }

    // Second pass: the tail itself, in one read.
    std::string tail(static_cast<std::size_t>(size - *start), '\0');
    tail.resize(TRY(read_at(tail.data(), tail.size(), *start)));
    return tail;
}

Result<std::optional<HeldFile>> create_held_file(const fs::path& path) {
    for (;;) {
        UniqueFd fd(create_exclusive(path));
        if (!fd.valid()) {
            if (errno == EEXIST) return std::optional<HeldFile>();
            return error(last_os_error_text());
        }
        // A cleaner that found the new file before it was held has the lock until it removed it;
        // the name is then free again and taken afresh.
        while (::flock(fd.get(), LOCK_EX) != 0)
            if (errno != EINTR) return error(last_os_error_text());
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) return error(last_os_error_text());
        if (info.st_nlink > 0) return std::optional<HeldFile>(HeldFile(std::move(fd)));
    }
}

Result<HeldFile> place_held_file(const fs::path& source, const fs::path& target, Placing placing) {
    const int follow = placing == Placing::Move ? O_NOFOLLOW : 0;
    UniqueFd fd(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow));
    if (!fd.valid()) return error(last_os_error_text());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return error(last_os_error_text());
    if (!S_ISREG(info.st_mode)) return error(os_error_text(EINVAL));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return error(last_os_error_text());
    if (::fsync(fd.get()) != 0) return error(last_os_error_text());

    if (placing == Placing::Move) {
        if (::rename(source.c_str(), target.c_str()) != 0) return error(last_os_error_text());
        return HeldFile(std::move(fd));
    }
    // A second name cannot replace a file, so it is made under a hidden name of the target's own
    // (a leftover of a killed call goes first) and renamed over the target.
    const fs::path second = target.parent_path() / ("." + target.filename().string() + ".link");
    if (::unlink(second.c_str()) != 0 && errno != ENOENT) return error(last_os_error_text());
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, second.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return error(last_os_error_text());
    struct stat linked {};
    int failure = 0;
    if (::lstat(second.c_str(), &linked) != 0)
        failure = errno;
    else if (linked.st_ino != info.st_ino || linked.st_dev != info.st_dev)
        failure = EAGAIN;  // another file took `source`'s name after it was opened
    else if (::rename(second.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(second.c_str());
        return error(os_error_text(failure));
    }
    return HeldFile(std::move(fd));
}

Result<bool> remove_unless_held(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        // A link, judged by itself: nothing can hold it.
        if (errno != ELOOP) return error(last_os_error_text());
        if (::unlink(path.c_str()) != 0) return error(last_os_error_text());
        return true;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return false;
        return error(last_os_error_text());
    }
    // The file judged may have lost the name between the open and the lock (renamed into its
    // place by the writer that held it); whatever has the name now is not the one judged.
    struct stat judged {};
    struct stat named {};
    if (::fstat(fd.get(), &judged) != 0) return error(last_os_error_text());
    if (::lstat(path.c_str(), &named) != 0) return error(last_os_error_text());
    if (named.st_dev != judged.st_dev || named.st_ino != judged.st_ino) return false;
    // Removed while this lock is held, so a creator that has not yet held its file sees it gone.
    if (::unlink(path.c_str()) != 0) return error(last_os_error_text());
    return true;
}

Result<fs::path> create_unique_file(const fs::path& folder, std::string_view prefix) {
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) return error(last_os_error_text());
    return fs::path(pattern);
}

Result<fs::path> create_unique_folder(const fs::path& parent, std::string_view prefix) {
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return error(last_os_error_text());
    return fs::path(pattern);
}

Status swap_folders(const fs::path& current, const fs::path& replacement) {
    if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) == 0) {
        sync_folder(current.parent_path());
        return {};
    }
    // File systems without the exchange (and old kernels) get two renames; only then can a crash
    // between them leave `current` missing, with its old copy beside it.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return error(last_os_error_text());
    fs::path aside = replacement;
    aside += ".previous";
    if (::rename(current.c_str(), aside.c_str()) != 0) return error(last_os_error_text());
    if (::rename(replacement.c_str(), current.c_str()) != 0) {
        std::string failure = last_os_error_text();
        ::rename(aside.c_str(), current.c_str());
        return error(std::move(failure));
    }
    // The new folder is in place: the swap has succeeded even if the old copy keeps its
    // ".previous" name.
    ::rename(aside.c_str(), replacement.c_str());
    sync_folder(current.parent_path());
    return {};
}

Status sync_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return error(last_os_error_text());
    if (::fsync(fd.get()) != 0) return error(last_os_error_text());
    return {};
}

Status remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) return error(last_os_error_text());
    return {};
}

std::vector<fs::path> create_private_folders(const fs::path& folder) {
    std::vector<fs::path> made;
    fs::path partial;
    for (const auto& component : folder) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) == 0)
            made.push_back(partial);
        else if (errno != EEXIST)
            break;
    }
    return made;
}

Status append_private(const fs::path& path, std::string_view bytes) {
    create_private_folders(path.parent_path());
    struct stat info {};
    UniqueFd fd = TRY(open_regular_file(path, O_WRONLY | O_APPEND | O_CREAT, info));
    return write_all(fd.get(), bytes);
}

std::uint64_t modified_seconds(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec);
}

std::uint64_t folder_size(const fs::path& folder) {
    // Sizes are read relative to the open folder: the page asks for every project's size every
    // 8 seconds, and walking each long path again per file costs more than the reads themselves.
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return 0;
    const int dir_fd = ::dirfd(listing);
    std::uint64_t total = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || entry->d_type == DT_DIR) continue;
        struct stat info {};
        // A link is not followed: what it points to is not held by the folder.
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        total += static_cast<std::uint64_t>(info.st_size);
    }
    ::closedir(listing);
    return total;
}

std::optional<fs::path> newest_entry(const fs::path& folder, std::string_view extension) {
    auto listing = list_folder(folder);
    if (!listing.ok()) return std::nullopt;
    std::optional<fs::path> newest;
    std::uint64_t newest_time = 0;
    for (const FolderEntry& entry : listing->entries) {
        fs::path candidate = entry_path(folder, entry);
        if (candidate.extension() != extension) continue;
        std::uint64_t time = modified_seconds(candidate);
        // Strictly newer only: on equal times the entry listed first stays.
        if (!newest || time > newest_time) {
            newest = std::move(candidate);
            newest_time = time;
        }
    }
    return newest;
}

}  // namespace tavrine::platform
