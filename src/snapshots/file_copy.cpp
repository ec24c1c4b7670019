#include "snapshots/file_copy.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/os_error.h"

namespace tavrine::snapshots {

namespace fs = std::filesystem;

namespace {

// How many takes of one project within one second get a name of their own; far above what the
// automatic thread and the commands together can do.
constexpr int max_names_per_second = 1000;

// Makes the copied bytes durable before a rename publishes them.
Status sync_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error(last_os_error_text());
    int result = ::fsync(fd);
    int saved = errno;
    ::close(fd);
    if (result != 0) return error(os_error_text(saved));
    return {};
}

}  // namespace

Result<std::string> copy_to_unique_name(const fs::path& source, const fs::path& folder, uint64_t seconds) {
    const std::string stem = std::to_string(seconds);
    for (int attempt = 0; attempt < max_names_per_second; ++attempt) {
        std::string name = attempt == 0 ? stem + ".als" : stem + "-" + std::to_string(attempt) + ".als";
        fs::path target = folder / name;
        // Claiming the name with O_EXCL keeps two takes of the same second off one file.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return error(last_os_error_text());
        }
        ::close(fd);

        std::error_code failure;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, failure);
        if (failure) {
            std::error_code ignored;
            fs::remove(target, ignored);
            return error(os_error_text(failure));
        }
        return name;
    }
    return error(os_error_text(EEXIST));
}

Result<fs::path> stage_copy_beside(const fs::path& source, const fs::path& target) {
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".restore-XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return error(last_os_error_text());
    fs::path staged(pattern);

    ::close(fd);

    std::error_code failure;
    fs::copy_file(source, staged, fs::copy_options::overwrite_existing, failure);
    // The copy takes the snapshot's permissions; the set keeps its own.
    struct stat current {};
    if (!failure && ::stat(target.c_str(), &current) == 0) ::chmod(staged.c_str(), current.st_mode & 07777);
    Status synced = failure ? Status(error(os_error_text(failure))) : sync_file(staged);
    if (!synced.ok()) {
        discard_staged(staged);
        return std::move(synced).take_error();
    }
    return staged;
}

void discard_staged(const fs::path& staged) {
    std::error_code ignored;
    fs::remove(staged, ignored);
}

}  // namespace tavrine::snapshots
