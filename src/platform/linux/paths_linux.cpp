#include <unistd.h>

#include "core/env.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace tavrine::platform {

namespace {

std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* home_relative) {
    if (auto value = env_var(variable); value && std::filesystem::path(*value).is_absolute()) return *value;
    if (auto home = env_var("HOME"); home && std::filesystem::path(*home).is_absolute())
        return std::filesystem::path(*home) / home_relative;
    return std::nullopt;
}

}  // namespace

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

std::optional<std::filesystem::path> app_data_dir(const std::string& identifier) {
    auto base = xdg_folder("XDG_DATA_HOME", ".local/share");
    if (!base) return std::nullopt;
    return *base / identifier;
}

std::optional<std::filesystem::path> cache_root() {
    return xdg_folder("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path working_folder() {
    std::error_code unreadable;
    return std::filesystem::current_path(unreadable);
}

}  // namespace tavrine::platform
