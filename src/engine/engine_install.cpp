#include "engine/engine_install.h"

#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "platform/os_error.h"

namespace tavrine::engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* missing_engine_text =
    "Tavrine's engine is missing from this copy of the app. Reinstall Tavrine Studio.";

// A version file is one short line; anything longer is not ours.
constexpr std::size_t max_version_bytes = 64 * 1024;

Error setup_failed(const std::string& system_text) {
    return error("Could not set up Tavrine's engine: " + system_text);
}

// The version file's bytes, or nothing when it cannot be read. Bytes, not text: equal bytes are
// the same version, and a file that is not valid text is still the same file.
std::optional<std::string> read_version(const fs::path& path) {
    auto bytes = platform::read_file(path, max_version_bytes);
    if (!bytes.ok()) return std::nullopt;
    return std::move(bytes).value();
}

// Puts the staged copy in place of the installed engine. The installed one is moved aside first
// and removed only once the new one is in place, so a failed step never leaves no engine.
Status swap_in(const fs::path& staging, const fs::path& target, const fs::path& aside) {
    std::error_code ignored;
    fs::remove_all(aside, ignored);
    bool moved_aside = false;
    if (fs::exists(fs::symlink_status(target, ignored))) {
        std::error_code failure;
        fs::rename(target, aside, failure);
        if (failure) return setup_failed(platform::os_error_text(failure));
        moved_aside = true;
    }
    std::error_code failure;
    fs::rename(staging, target, failure);
    if (failure) {
        if (moved_aside) fs::rename(aside, target, ignored);
        return setup_failed(platform::os_error_text(failure));
    }
    if (moved_aside) fs::remove_all(aside, ignored);
    return {};
}

}  // namespace

Status copy_dir_all(const fs::path& source, const fs::path& target) {
    std::error_code failure;
    fs::create_directories(target, failure);
    if (failure) return error(platform::os_error_text(failure));
    fs::directory_iterator entries(source, failure);
    if (failure) return error(platform::os_error_text(failure));
    for (auto entry = fs::begin(entries); entry != fs::end(entries); entry.increment(failure)) {
        if (failure) return error(platform::os_error_text(failure));
        auto kind = entry->symlink_status(failure);
        if (failure) return error(platform::os_error_text(failure));
        fs::path counterpart = target / entry->path().filename();
        if (fs::is_directory(kind)) {
            TRY(copy_dir_all(entry->path(), counterpart));
        } else {
            fs::copy_file(entry->path(), counterpart, fs::copy_options::overwrite_existing, failure);
            if (failure) return error(platform::os_error_text(failure));
        }
    }
    if (failure) return error(platform::os_error_text(failure));
    return {};
}

Result<EnginePaths> prepare_engine_files(const std::optional<fs::path>& resource_dir,
                                         const fs::path& app_data_dir, const std::optional<fs::path>& kit) {
    std::error_code ignored;
    if (resource_dir) {
        fs::path shipped = *resource_dir / "engine";
        if (fs::exists(shipped / "ENGINE_VERSION", ignored)) {
            fs::path target = app_data_dir / "engine";
            auto installed_version = read_version(target / "ENGINE_VERSION");
            auto shipped_version = read_version(shipped / "ENGINE_VERSION");
            // Copy unless both versions were read and are the same bytes (an unreadable shipped
            // version cannot prove the installed copy current).
            if (!(installed_version && shipped_version && *installed_version == *shipped_version)) {
                fs::path staging = app_data_dir / "engine.new";
                fs::remove_all(staging, ignored);
                if (auto copied = copy_dir_all(shipped, staging); !copied.ok())
                    return setup_failed(copied.error());
                TRY(swap_in(staging, target, app_data_dir / "engine.old"));
            }
            return EnginePaths{target, app_data_dir, true};
        }
    }
    if (kit) return EnginePaths{*kit, app_data_dir, false};
    return error(missing_engine_text);
}

}  // namespace tavrine::engine
