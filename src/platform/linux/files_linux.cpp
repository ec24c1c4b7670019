#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace tavrine::platform {

namespace fs = std::filesystem;

namespace {

// Makes a finished rename durable; a failure here changes nothing the caller can act on.
void sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

// Creates each missing folder of the path owner-only.
void create_private_folders(const fs::path& folder) {
    fs::path partial;
    for (const auto& component : folder) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

// Creates the file new, or fails: never opens what already has the name, a link included.
int create_exclusive(const fs::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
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
    // Non-blocking, so opening a pipe that no one writes returns at once instead of waiting for a
    // writer; the kind is then checked on what was opened, not on the name, which may change.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (final_link == FinalLink::Refuse) flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd.valid()) return error(last_os_error_text());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return error(last_os_error_text());
    if (S_ISDIR(info.st_mode)) return error(os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return error(os_error_text(EINVAL));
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

Result<bool> create_new_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.valid()) return true;
    if (errno == EEXIST) return false;
    return error(last_os_error_text());
}

Result<fs::path> create_unique_file(const fs::path& folder, std::string_view prefix) {
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) return error(last_os_error_text());
    return fs::path(pattern);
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

Status append_private(const fs::path& path, std::string_view bytes) {
    create_private_folders(path.parent_path());
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) return error(last_os_error_text());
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
        int flags = entry->d_type == DT_REG ? AT_SYMLINK_NOFOLLOW : 0;
        if (::fstatat(dir_fd, entry->d_name, &info, flags) != 0 || !S_ISREG(info.st_mode)) continue;
        total += static_cast<std::uint64_t>(info.st_size);
    }
    ::closedir(listing);
    return total;
}

std::optional<fs::path> newest_entry(const fs::path& folder, std::string_view extension) {
    std::error_code failure;
    fs::directory_iterator entries(folder, failure);
    if (failure) return std::nullopt;
    std::optional<fs::path> newest;
    std::uint64_t newest_time = 0;
    for (; entries != fs::directory_iterator(); entries.increment(failure)) {
        if (failure) break;
        const fs::path& candidate = entries->path();
        if (candidate.extension() != extension) continue;
        std::uint64_t time = modified_seconds(candidate);
        // Strictly newer only: on equal times the entry listed first stays.
        if (!newest || time > newest_time) {
            newest = candidate;
            newest_time = time;
        }
    }
    return newest;
}

}  // namespace tavrine::platform
