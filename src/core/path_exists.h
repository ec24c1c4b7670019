#pragma once
// Whether something is at a path, for callers to whom an unreadable place is simply absent.

#include <filesystem>

namespace tavrine {

// True when the path names an existing file or folder (links followed); never fails.
inline bool path_exists(const std::filesystem::path& path) {
    std::error_code unreadable;
    return std::filesystem::exists(path, unreadable);
}

}  // namespace tavrine
