#pragma once
// Locks that other processes see: an advisory lock on a file or folder (flock), or on one byte of
// a lock file (an open file description's record lock), held while its ProcessLock lives and
// released by the system however the holder ends, a SIGKILL included. Two holders in one process
// exclude each other too (each lock is its own open description), whichever thread they are on.
//
// Thread-safety: a ProcessLock belongs to one owner at a time; lock_path may be called from any
// thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/result.h"
#include "platform/descriptor.h"

namespace tavrine::platform {

class ProcessLock {
public:
    explicit ProcessLock(UniqueFd fd) : fd_(std::move(fd)) {}
    int descriptor() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

enum class LockWait { No, Yes };

// Locks `path`: a folder, or a file (made, owner-only, when missing; a link in its place is
// refused).
// With LockWait::No, nothing when another holder has it; with LockWait::Yes, waits for it. The
// error is the system's text of the failed open or lock.
Result<std::optional<ProcessLock>> lock_path(const std::filesystem::path& path, LockWait wait);

// Where lock_byte's bytes may lie: below this offset.
inline constexpr std::uint64_t lock_byte_limit = std::uint64_t{1} << 62;

// Locks the byte at `offset` (below lock_byte_limit) of the lock file `path` (made, owner-only,
// when missing; a link in its place is refused), waiting for it. Locks of one byte exclude each
// other; locks of different bytes of the file never touch, so one lock file serves any number of
// locks. The file's content is never read or written. The error is the system's text of the
// failed open or lock.
Result<ProcessLock> lock_byte(const std::filesystem::path& path, std::uint64_t offset);

// How a byte is held: alone, or beside other shared holders (a shared hold excludes only an
// exclusive one).
enum class ByteHold { Exclusive, Shared };

// lock_byte with an end: waits at most `wait` for the byte (a holder that is stopped, or hung in
// the kernel, never lets it go), and answers nothing when it is still held then. The wait is the
// system's own queue of waiters, woken now and then to look at the clock.
Result<std::optional<ProcessLock>> lock_byte_within(const std::filesystem::path& path, std::uint64_t offset,
                                                    std::chrono::milliseconds wait,
                                                    ByteHold hold = ByteHold::Exclusive);

// Whether the lock file the lock was taken on is still at `path`: false once it was removed (or
// replaced) meanwhile, so that what the lock guards is gone with it.
bool lock_file_still_at(const ProcessLock& lock, const std::filesystem::path& path);

}  // namespace tavrine::platform
