#pragma once
// Whether a process still runs, for tests that check a process tree really ended, and whether
// someone waits for a lock, for tests that check a lock holds a waiter back.

#include <filesystem>
#include <string_view>

namespace tavrine::test {

// Gone, or a zombie waiting for whoever adopted it (as the container's first process may leave
// it): either way it runs no more.
bool process_gone(int pid);

// The verdict on the text of /proc/<pid>/stat: gone when it cannot be read (empty: the process
// ended between the two looks), cannot be parsed, or names the zombie state.
bool stat_text_says_gone(std::string_view stat_text);

// Whether a thread of any process waits for a record lock of the file at `path`, as the system's
// table of locks (/proc/locks) lists it: the moment a waiter is known to be held back.
bool someone_waits_for_lock(const std::filesystem::path& path);

}  // namespace tavrine::test
