#include "snapshots/file_copy.h"

#include <cerrno>
#include <system_error>

#include "platform/files.h"
#include "platform/os_error.h"

namespace tavrine::snapshots {

namespace fs = std::filesystem;

namespace {

// How many takes of one project within one second get a name of their own; far above what the
// automatic thread and the commands together can do.
constexpr int max_names_per_second = 1000;

}  // namespace

Result<std::string> copy_to_unique_name(const fs::path& source, const fs::path& folder, uint64_t seconds) {
    const std::string stem = std::to_string(seconds);
    for (int attempt = 0; attempt < max_names_per_second; ++attempt) {
        std::string name = attempt == 0 ? stem + ".als" : stem + "-" + std::to_string(attempt) + ".als";
        fs::path target = folder / name;
        // Claiming the name exclusively keeps two takes of the same second off one file.
        if (!TRY(platform::create_new_file(target))) continue;

        // On disk before the index lists it: after a crash an entry must never name a copy
        // whose bytes were still only in memory.
        Status copied = platform::copy_file(source, target);
        if (copied.ok()) copied = platform::sync_file(target);
        if (!copied.ok()) {
            std::error_code ignored;
            fs::remove(target, ignored);
            return std::move(copied).take_error();
        }
        return name;
    }
    return error(platform::os_error_text(EEXIST));
}

Result<fs::path> stage_copy_beside(const fs::path& source, const fs::path& target) {
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::path staged =
        TRY(platform::create_unique_file(folder, "." + target.filename().string() + ".restore-"));

    Status copied = platform::copy_file(source, staged);
    // The copy takes the snapshot's permissions; the set keeps its own.
    if (copied.ok()) {
        std::error_code absent;
        auto current = fs::status(target, absent);
        if (!absent) fs::permissions(staged, current.permissions(), absent);
        copied = platform::sync_file(staged);
    }
    if (!copied.ok()) {
        discard_staged(staged);
        return std::move(copied).take_error();
    }
    return staged;
}

void discard_staged(const fs::path& staged) {
    std::error_code ignored;
    fs::remove(staged, ignored);
}

}  // namespace tavrine::snapshots
