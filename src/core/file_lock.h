#pragma once
// One lock per file path, for the whole process. Writers of one JSON file take it so that two
// writes never share a temporary file, and read-modify-write callers take it around the whole
// change so that overlapping changes lose nothing.
//
// The locks are recursive: a caller holding a file's lock may call write_json_atomic on it.
//
// They are std::recursive_mutex, not tavrine::Mutex, and so outside the thread analysis, for two
// reasons the analysis cannot get past: it knows a lock by the expression that names it, while a
// file's lock is found at run time from a path (two calls of file_lock for one file are two
// unrelated locks to it, one call for two files the same lock); and the clang it runs on has no
// lock its holder may take again, which update_json_file and the snapshot index changes do when
// they write under the lock they hold. The rules below are kept by hand.
// Lock order: a file lock is taken after every lock of the subsystems that use it, and no other
// lock is taken while one is held except another file's (never in a cycle) and APP_LOG_LOCK.

#include <filesystem>
#include <mutex>

namespace tavrine {

// The lock that guards one file; equal paths (after making them absolute and normal) share it.
std::recursive_mutex& file_lock(const std::filesystem::path& path);

// Runs `change` while holding the file's lock and answers what it answers.
template <typename Change>
auto with_file_lock(const std::filesystem::path& path, Change&& change) {
    std::lock_guard hold(file_lock(path));
    return change();
}

}  // namespace tavrine
