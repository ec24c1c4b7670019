#include "storage/file_lock.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/thread_safety.h"
#include "platform/files.h"
#include "platform/process_lock.h"
#include "storage/data_folder.h"

namespace tavrine::storage {

namespace fs = std::filesystem;

struct FileLockState {
    std::recursive_timed_mutex within;
    // Both used only by the thread that holds `within`: how many holds it has, and the lock
    // file's byte, taken by the first of them and let go with the last.
    int depth = 0;
    std::optional<platform::ProcessLock> across;
};

namespace {

struct FileLocks {
    Mutex lock;
    std::map<std::string, std::unique_ptr<FileLockState>> by_path GUARDED_BY(lock);
};

// Equal paths, once made absolute and normal, name one lock.
std::string lock_key(const fs::path& path) {
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(path, ignored);
    if (ignored) absolute = path;
    return absolute.lexically_normal().string();
}

FileLockState& file_lock_state(const fs::path& path) {
    // FILE_LOCKS: owned by this file, guarded by its own lock, taken only to find a file's lock
    // (file locks may be held then; no lock is taken under it). Entries are never removed (one
    // small lock per file the program writes), so a reference handed out stays valid for the life
    // of the process.
    static auto* FILE_LOCKS = new FileLocks;
    MutexLock hold(FILE_LOCKS->lock);
    auto& slot = FILE_LOCKS->by_path[lock_key(path)];
    if (!slot) slot = std::make_unique<FileLockState>();
    return *slot;
}

// The path inside the data folder, nothing for one outside it (or a relative one).
std::optional<fs::path> inside_data_folder(const fs::path& data, const fs::path& path) {
    if (data.is_relative() || path.is_relative()) return std::nullopt;
    for (const auto& element : path)
        if (element == "..") return std::nullopt;
    fs::path root = data.lexically_normal();
    if (!root.has_filename()) root = root.parent_path();
    const fs::path relative = path.lexically_normal().lexically_relative(root);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    return relative;
}

// The file's byte of the lock file: FNV-1a of its path inside the data folder, cut to the bytes
// a lock may take. Fixed here, not std::hash, so every build of the program agrees on it. The
// gate's byte is never a file's.
uint64_t lock_byte_of(const fs::path& relative) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : relative.generic_string()) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    const uint64_t byte = hash % platform::lock_byte_limit;
    return byte == gate_lock_byte ? 0 : byte;
}

// The lock other processes see, for a file of the data folder; nothing for a relative data folder.
Result<std::optional<platform::ProcessLock>> lock_across_processes(
    const fs::path& data, const fs::path& path, std::chrono::steady_clock::time_point end) {
    if (data.is_relative()) return std::optional<platform::ProcessLock>();
    const auto relative = inside_data_folder(data, path);
    if (!relative) return error(data_folder_link_text(path));
    const fs::path lock_file = data / file_locks_name;
    // Judged on the way, not at the file's own name, which a write replaces when it is a link.
    TRY(refuse_data_folder_links(data, path.parent_path()));
    TRY(create_data_folders(data));
    TRY(refuse_data_folder_links(data, lock_file));
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    auto held = TRY(platform::lock_byte_within(lock_file, lock_byte_of(*relative),
                                               std::max(left, std::chrono::milliseconds(0))));
    if (!held) return error(std::string(file_held_text));
    return held;
}

}  // namespace

FileLockHold::~FileLockHold() {
    if (!state_) return;
    if (--state_->depth == 0) state_->across.reset();
    state_->within.unlock();
}

Result<FileLockHold> hold_file_lock(const fs::path& data, const fs::path& path,
                                    std::chrono::milliseconds wait) {
    // One end for both waits: a thread of this process may itself be waiting on the other copy.
    const auto end = std::chrono::steady_clock::now() + wait;
    FileLockState& state = file_lock_state(path);
    std::unique_lock within(state.within, std::defer_lock);
    if (!within.try_lock_until(end)) return error(std::string(file_held_text));
    if (state.depth == 0) state.across = TRY(lock_across_processes(data, path, end));
    ++state.depth;
    within.release();
    return FileLockHold(state);
}

}  // namespace tavrine::storage
