// Temporaries of a call's own: a file replaced through one that no other writer can reach, and
// held files of unique names.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace tavrine::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view name_characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t unique_length = 6;
// 62^6 names: a folder where this many in a row are taken is not one to keep trying in.
constexpr int max_name_attempts = 100;

std::string unique_name(std::string_view prefix) {
    // Two processes forked from one may draw the same names; the exclusive creation and the link
    // both refuse a taken name, and the next draw differs.
    thread_local std::mt19937_64 generator(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, name_characters.size() - 1);
    std::string name(prefix);
    for (std::size_t i = 0; i < unique_length; ++i) name += name_characters[pick(generator)];
    return name;
}

fs::path folder_of(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

Status hold(int fd) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return error(last_os_error_text());
    return {};
}

Status write_and_flush(int fd, std::string_view bytes) {
    TRY(write_all(fd, bytes));
    if (::fsync(fd) != 0) return error(last_os_error_text());
    return {};
}

// Makes a finished rename durable; a failure here changes nothing the caller can act on.
void sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

struct NamedHeld {
    fs::path path;
    UniqueFd fd;
};

Result<NamedHeld> create_named_held(const fs::path& folder, std::string_view prefix, mode_t mode) {
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        fs::path path = folder / unique_name(prefix);
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return error(last_os_error_text());
        }
        TRY(hold(fd.get()));
        // A sweeper that found the file before it was held has removed it: a new name then.
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) return error(last_os_error_text());
        if (info.st_nlink > 0) return NamedHeld{std::move(path), std::move(fd)};
    }
    return error(os_error_text(EEXIST));
}

// A held file that no name reaches, so that a write killed before its rename leaves nothing at
// all. Nothing when the kernel or the file system cannot make one.
Result<std::optional<UniqueFd>> create_unnamed_held(const fs::path& folder, mode_t mode) {
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!fd.valid()) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::optional<UniqueFd>();
        return error(last_os_error_text());
    }
    TRY(hold(fd.get()));
    return std::optional<UniqueFd>(std::move(fd));
}

// Gives the unnamed file a name of its own for the rename. Nothing when it cannot be linked
// (without /proc, for one); the caller then writes through a named file.
std::optional<fs::path> name_unnamed(int fd, const fs::path& folder, std::string_view prefix) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        fs::path path = folder / unique_name(prefix);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return path;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// Renames the held temporary over the target; the hold ends only afterwards (with `fd`), so a
// sweeper never takes it for a leftover on the way.
Status put_in_place([[maybe_unused]] UniqueFd fd, const fs::path& temporary, const fs::path& target) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        std::string failure = last_os_error_text();
        ::unlink(temporary.c_str());
        return error(std::move(failure));
    }
    sync_folder(folder_of(target));
    return {};
}

}  // namespace

Status replace_file_alone(const fs::path& target, std::string_view temporary_prefix, std::string_view bytes) {
    const fs::path folder = folder_of(target);
    std::optional<UniqueFd> unnamed = TRY(create_unnamed_held(folder, 0644));
    if (unnamed) {
        TRY(write_and_flush(unnamed->get(), bytes));
        if (auto named = name_unnamed(unnamed->get(), folder, temporary_prefix))
            return put_in_place(std::move(*unnamed), *named, target);
    }
    NamedHeld temporary = TRY(create_named_held(folder, temporary_prefix, 0644));
    if (Status written = write_and_flush(temporary.fd.get(), bytes); !written.ok()) {
        ::unlink(temporary.path.c_str());
        return written;
    }
    return put_in_place(std::move(temporary.fd), temporary.path, target);
}

bool is_unique_temporary_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + unique_length || !name.starts_with(prefix)) return false;
    const std::string_view suffix = name.substr(prefix.size());
    return std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return name_characters.find(c) != std::string_view::npos; });
}

Result<UniqueHeldFile> create_unique_held_file(const fs::path& folder, std::string_view prefix) {
    NamedHeld created = TRY(create_named_held(folder, prefix, 0600));
    return UniqueHeldFile{std::move(created.path), HeldFile(std::move(created.fd))};
}

}  // namespace tavrine::platform
