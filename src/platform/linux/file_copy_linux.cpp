#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/linux/kernel_copy.h"
#include "platform/os_error.h"

namespace tavrine::platform {

namespace linux_copy {

namespace {

// What a file system or an older kernel answers for a copy it does not do: another way goes on
// from the same place.
bool unsupported(int code) {
    return code == ENOSYS || code == EXDEV || code == EOPNOTSUPP || code == EINVAL;
}

enum class Outcome { finished, unsupported };

// Runs one in-kernel copy until the source ends. `step` copies from `done` onwards and answers
// the system call's count. A first call that copies nothing cannot tell an empty file from a
// pseudo file the kernel will not copy, so it hands over to the next way too.
template <typename Step>
Result<Outcome> copy_in_kernel(off_t& done, Step step) {
    for (;;) {
        const ssize_t copied = step();
        if (copied > 0) {
            done += copied;
            continue;
        }
        if (copied == 0) return done == 0 ? Outcome::unsupported : Outcome::finished;
        if (errno == EINTR) continue;
        if (unsupported(errno)) return Outcome::unsupported;
        return error(last_os_error_text());
    }
}

Status copy_by_reading(int in, int out, off_t done) {
    if (::lseek(in, done, SEEK_SET) < 0 || ::lseek(out, done, SEEK_SET) < 0)
        return error(last_os_error_text());
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return error(last_os_error_text());
        }
        if (got == 0) return {};
        TRY(write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    }
}

}  // namespace

KernelCopies KernelCopies::system() {
    return {&::copy_file_range, &::sendfile};
}

Status copy_contents(int in, int out, const KernelCopies& kernel, std::size_t chunk_bytes) {
    off_t done = 0;
    auto by_range = TRY(copy_in_kernel(done, [&] {
        off_t in_offset = done, out_offset = done;
        return kernel.copy_range(in, &in_offset, out, &out_offset, chunk_bytes, 0);
    }));
    if (by_range == Outcome::finished) return {};

    // sendfile writes at the descriptor's own position, which copy_file_range left alone.
    if (::lseek(out, done, SEEK_SET) < 0) return error(last_os_error_text());
    auto by_send = TRY(copy_in_kernel(done, [&] {
        off_t in_offset = done;
        return kernel.send(out, in, &in_offset, chunk_bytes);
    }));
    if (by_send == Outcome::finished) return {};
    return copy_by_reading(in, out, done);
}

}  // namespace linux_copy

Status copy_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    struct stat target_info {};
    const bool target_exists = ::stat(target.c_str(), &target_info) == 0;
    if (!target_exists && errno != ENOENT && errno != ENOTDIR) return error(last_os_error_text());
    struct stat source_info {};
    if (::stat(source.c_str(), &source_info) != 0) return error(last_os_error_text());
    if (!S_ISREG(source_info.st_mode) || (target_exists && !S_ISREG(target_info.st_mode)))
        return error(os_error_text(ENOTSUP));
    // Emptying the target first would destroy the only copy.
    if (target_exists && target_info.st_dev == source_info.st_dev && target_info.st_ino == source_info.st_ino)
        return error(os_error_text(EEXIST));

    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return error(last_os_error_text());
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IWUSR));
    if (!out.valid()) return error(last_os_error_text());
    if (::fchmod(out.get(), source_info.st_mode & 07777) != 0) return error(last_os_error_text());
    TRY(linux_copy::copy_contents(in.get(), out.get()));
    if (::close(out.release()) != 0) return error(last_os_error_text());
    return {};
}

}  // namespace tavrine::platform
