/*
 * FileWriter makes a new file, writes it whole, and on finish syncs it to disk and closes it.
 * After finish, further calls fail with EBADF. read_pieces hands a regular file to a callback in
 * fixed-size pieces.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_stream.h"
#include "platform/os_error.h"

namespace tavrine::platform {

Result<FileWriter> FileWriter::create(const std::filesystem::path& path) {
    // Fails if the name exists, even as a link, so an existing file is never overwritten.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) return error(last_os_error_text());
    return FileWriter(std::move(fd));
}

Status FileWriter::write(std::string_view bytes) {
    if (!fd_.valid()) return error(os_error_text(EBADF));
    return write_all(fd_.get(), bytes);
}

Status FileWriter::finish() {
    if (!fd_.valid()) return error(os_error_text(EBADF));
    if (::fsync(fd_.get()) != 0) return error(last_os_error_text());
    if (::close(fd_.release()) != 0) return error(last_os_error_text());
    return {};
}

Status read_pieces(const std::filesystem::path& path, std::size_t piece_bytes,
                   const std::function<Status(std::string_view)>& piece) {
    // Non-blocking, so that a FIFO planted at the name is refused instead of waited on.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return error(last_os_error_text());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return error(last_os_error_text());
    // A folder answers EISDIR; any other kind that is not a regular file answers EINVAL.
    if (!S_ISREG(info.st_mode)) return error(os_error_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    // A piece size of zero reads one byte at a time, since a zero-length read would look like end
    // of file.
    std::string buffer(piece_bytes == 0 ? 1 : piece_bytes, '\0');
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return error(last_os_error_text());
        if (got == 0) return {};
        // The first piece the callback refuses stops reading, and its error is returned.
        TRY(piece(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    }
}

}  // namespace tavrine::platform
