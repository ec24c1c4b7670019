#include "engine/engine_install.h"

#include "platform/files.h"
#include "platform/folder_listing.h"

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

// What swap_folders leaves under the staged copy's name plus ".previous" when it cannot exchange
// the two names in one step and the old copy keeps that name.
fs::path previous_of(const fs::path& staging) {
    fs::path previous = staging;
    previous += ".previous";
    return previous;
}

// Puts the staged copy in place of the installed engine, which is removed only once the new one
// is in place, so a failed step never leaves no engine. A first install is one rename.
Status swap_in(const fs::path& staging, const fs::path& target) {
    if (!platform::exists(target, platform::FinalLink::Refuse)) {
        if (Status renamed = platform::rename_path(staging, target); !renamed.ok())
            return setup_failed(renamed.error());
        return {};
    }
    if (Status swapped = platform::swap_folders(target, staging); !swapped.ok())
        return setup_failed(swapped.error());
    // `staging` (rarely its ".previous" name) now holds the old engine.
    (void)platform::remove_tree(staging);
    (void)platform::remove_tree(previous_of(staging));
    return {};
}

}  // namespace

Status copy_dir_all(const fs::path& source, const fs::path& target) {
    TRY(platform::create_folders(target));
    const platform::FolderListing listing = TRY(platform::list_folder(source));
    for (const auto& entry : listing.entries) {
        const fs::path original = platform::entry_path(source, entry);
        const fs::path counterpart = platform::entry_path(target, entry);
        const platform::PathInfo kind = TRY(platform::path_info(original, platform::FinalLink::Refuse));
        if (kind.kind == platform::PathKind::Folder) {
            TRY(copy_dir_all(original, counterpart));
        } else {
            TRY(platform::copy_file(original, counterpart));
        }
    }
    return {};
}

Result<EnginePaths> prepare_engine_files(const std::optional<fs::path>& resource_dir,
                                         const fs::path& app_data, const std::optional<fs::path>& kit) {
    if (resource_dir) {
        fs::path shipped = *resource_dir / "engine";
        if (platform::exists(shipped / "ENGINE_VERSION")) {
            fs::path target = app_data / "engine";
            auto installed_version = read_version(target / "ENGINE_VERSION");
            auto shipped_version = read_version(shipped / "ENGINE_VERSION");
            // Copy unless both versions were read and are the same bytes (an unreadable shipped
            // version cannot prove the installed copy current).
            if (!(installed_version && shipped_version && *installed_version == *shipped_version)) {
                fs::path staging = app_data / "engine.new";
                // Leftovers of an interrupted install: a part copy, or an old copy swapped aside.
                (void)platform::remove_tree(staging);
                (void)platform::remove_tree(previous_of(staging));
                if (auto copied = copy_dir_all(shipped, staging); !copied.ok())
                    return setup_failed(copied.error());
                TRY(swap_in(staging, target));
            }
            return EnginePaths{target, app_data, true};
        }
    }
    if (kit) return EnginePaths{*kit, app_data, false};
    return error(missing_engine_text);
}

}  // namespace tavrine::engine
