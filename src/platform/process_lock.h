#pragma once
// Locks that other processes see: an advisory lock (flock) on a file or folder, held while its
// ProcessLock lives and released by the system however the holder ends, a SIGKILL included. Two
// holders in one process exclude each other too (each lock is its own open description).
//
// Thread-safety: a ProcessLock belongs to one owner at a time; lock_path may be called from any
// thread.

#include <filesystem>
#include <optional>

#include "core/result.h"
#include "platform/descriptor.h"

namespace tavrine::platform {

class ProcessLock {
public:
    explicit ProcessLock(UniqueFd fd) : fd_(std::move(fd)) {}

private:
    UniqueFd fd_;
};

enum class LockWait { No, Yes };

// Locks `path`: a folder, or a file (made, owner-only, when missing; a link in its place is
// refused).
// With LockWait::No, nothing when another holder has it; with LockWait::Yes, waits for it. The
// error is the system's text of the failed open or lock.
Result<std::optional<ProcessLock>> lock_path(const std::filesystem::path& path, LockWait wait);

}  // namespace tavrine::platform
