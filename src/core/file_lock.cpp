#include "core/file_lock.h"

#include <map>
#include <memory>
#include <string>

#include "core/thread_safety.h"

namespace tavrine {

namespace {

struct FileLocks {
    Mutex lock;
    std::map<std::string, std::unique_ptr<std::recursive_mutex>> by_path GUARDED_BY(lock);
};

std::string lock_key(const std::filesystem::path& path) {
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(path, ignored);
    if (ignored) absolute = path;
    return absolute.lexically_normal().string();
}

}  // namespace

std::recursive_mutex& file_lock(const std::filesystem::path& path) {
    // FILE_LOCKS: owned by this file, guarded by its own lock, taken only to find a file's lock
    // (file locks may be held then; no lock is taken under it). Entries are never removed (one
    // small lock per file the program writes), so a reference handed out stays valid for the life
    // of the process.
    static auto* FILE_LOCKS = new FileLocks;
    MutexLock hold(FILE_LOCKS->lock);
    auto& slot = FILE_LOCKS->by_path[lock_key(path)];
    if (!slot) slot = std::make_unique<std::recursive_mutex>();
    return *slot;
}

}  // namespace tavrine
