#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/os_error.h"
#include "platform/process_lock.h"

namespace tavrine::platform {

namespace {

// The signal that wakes a bounded wait to look at the clock: a real-time one the program uses for
// nothing else, whose handler does nothing and is installed without SA_RESTART, so that the wait
// ends with EINTR. Installed once, the first time a bounded wait is made.
int wake_signal() {
    static const int number = [] {
        const int signal_number = SIGRTMAX - 2;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(signal_number, &action, nullptr);
        return signal_number;
    }();
    return number;
}

// While it lives, the wake signal reaches the calling thread every `interval` (it is unblocked
// there meanwhile). A timer that fires over and over, not once at the end: a single signal that
// came just before the wait began would be lost, and the wait with it.
class WakeTimer {
public:
    explicit WakeTimer(std::chrono::milliseconds interval) {
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, wake_signal());
        ::pthread_sigmask(SIG_UNBLOCK, &wake, &previous_mask_);
        struct sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = wake_signal();
        event._sigev_un._tid = ::gettid();  // sigev_notify_thread_id, unnamed by this glibc
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
        armed_ = true;
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(interval).count();
        struct itimerspec every {};
        every.it_interval.tv_sec = every.it_value.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
        every.it_interval.tv_nsec = every.it_value.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
        ::timer_settime(timer_, 0, &every, nullptr);
    }
    ~WakeTimer() {
        if (armed_) ::timer_delete(timer_);
        ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    }
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;
    // Whether the wait can end: without a timer it could not.
    bool armed() const { return armed_; }

private:
    timer_t timer_{};
    bool armed_ = false;
    sigset_t previous_mask_{};
};

// How often a bounded wait looks at the clock.
constexpr std::chrono::milliseconds wake_interval{50};

}  // namespace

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

Result<std::optional<ProcessLock>> lock_byte_within(const std::filesystem::path& path, std::uint64_t offset,
                                                    std::chrono::milliseconds wait, ByteHold hold) {
    if (offset >= lock_byte_limit) return error(os_error_text(EINVAL));
    UniqueFd held(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!held.valid()) return error(last_os_error_text());
    struct flock range {};
    range.l_type = hold == ByteHold::Shared ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = 1;
    // Most bytes are free: no timer for them.
    if (::fcntl(held.get(), F_OFD_SETLK, &range) == 0)
        return std::optional<ProcessLock>(ProcessLock(std::move(held)));
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return error(last_os_error_text());
    const auto end = std::chrono::steady_clock::now() + wait;
    WakeTimer wake(std::min(wake_interval, std::max(wait, std::chrono::milliseconds(1))));
    if (!wake.armed()) return error(last_os_error_text());
    while (::fcntl(held.get(), F_OFD_SETLKW, &range) != 0) {
        if (errno != EINTR) return error(last_os_error_text());
        if (std::chrono::steady_clock::now() >= end) return std::optional<ProcessLock>();
    }
    return std::optional<ProcessLock>(ProcessLock(std::move(held)));
}

bool lock_file_still_at(const ProcessLock& lock, const std::filesystem::path& path) {
    struct stat held {
    }, named{};
    if (::fstat(lock.descriptor(), &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
    return held.st_nlink > 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace tavrine::platform
