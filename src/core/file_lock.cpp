#include "core/file_lock.h"

#include <map>
#include <memory>
#include <string>

namespace tavrine {

namespace {

std::string lock_key(const std::filesystem::path& path) {
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(path, ignored);
    if (ignored) absolute = path;
    return absolute.lexically_normal().string();
}

}  // namespace

std::recursive_mutex& file_lock(const std::filesystem::path& path) {
    // FILE_LOCKS: owned by this file, guarded by its own mutex, taken only to find a file's lock.
    // Entries are never removed (one small lock per file the program writes), so a reference
    // handed out stays valid for the life of the process.
    static auto* registry_mutex = new std::mutex;
    static auto* FILE_LOCKS = new std::map<std::string, std::unique_ptr<std::recursive_mutex>>;
    std::lock_guard hold(*registry_mutex);
    auto& slot = (*FILE_LOCKS)[lock_key(path)];
    if (!slot) slot = std::make_unique<std::recursive_mutex>();
    return *slot;
}

}  // namespace tavrine
