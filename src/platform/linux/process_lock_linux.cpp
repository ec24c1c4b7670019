#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/process_lock.h"

namespace tavrine::platform {

Result<std::optional<ProcessLock>> lock_path(const std::filesystem::path& path, LockWait wait) {
    // A folder opens read-only; anything else is the lock file itself, never through a link.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && (errno == ENOTDIR || errno == ENOENT))
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return error(last_os_error_text());
    UniqueFd held(fd);
    const int operation = LOCK_EX | (wait == LockWait::No ? LOCK_NB : 0);
    while (::flock(held.get(), operation) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::optional<ProcessLock>();
        return error(last_os_error_text());
    }
    return std::optional<ProcessLock>(ProcessLock(std::move(held)));
}

Result<ProcessLock> lock_byte(const std::filesystem::path& path, std::uint64_t offset) {
    if (offset >= lock_byte_limit) return error(os_error_text(EINVAL));
    UniqueFd held(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!held.valid()) return error(last_os_error_text());
    // A lock of the open description, not of the process: the system's older record locks would
    // let two threads of one process both hold a byte, and drop every lock of the file at the
    // first close of any descriptor of it in the process.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = 1;
    while (::fcntl(held.get(), F_OFD_SETLKW, &range) != 0) {
        if (errno == EINTR) continue;
        return error(last_os_error_text());
    }
    return ProcessLock(std::move(held));
}

}  // namespace tavrine::platform
