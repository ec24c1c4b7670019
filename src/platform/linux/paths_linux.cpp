/*
 * Locates the running program: executable_path reads the /proc/self/exe link, executable_dir takes
 * its parent, and resource_dir adds "resources" to that, each answering empty when the step before
 * fails.
 */
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/paths.h"

namespace tavrine::platform {

Result<std::filesystem::path> executable_path() {
    std::error_code failure;
    auto self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) return error(os_error_text(failure));
    return self;
}

std::optional<std::filesystem::path> executable_dir() {
    auto self = executable_path();
    if (!self.ok()) return std::nullopt;
    return self->parent_path();
}

std::optional<std::filesystem::path> resource_dir() {
    auto dir = executable_dir();
    if (!dir) return std::nullopt;
    return *dir / "resources";
}

std::filesystem::path working_folder() {
    std::error_code unreadable;
    // On failure this overload answers an empty path, and the error itself is dropped.
    return std::filesystem::current_path(unreadable);
}

}  // namespace tavrine::platform
