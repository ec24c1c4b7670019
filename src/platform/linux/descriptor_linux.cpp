/*
 * Wraps POSIX descriptors. UniqueFd owns one descriptor and closes it when it is replaced or
 * reset. write_all and send_all push every byte through one shared retry loop; send_all passes
 * MSG_NOSIGNAL, so a closed peer gives an error instead of a SIGPIPE. read_lines_marked splits a
 * descriptor's stream into lines for a callback, and read_lines wraps it without the line-feed
 * flag.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/descriptor.h"
#include "platform/os_error.h"

namespace tavrine::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // The other's descriptor is taken before reset closes the one this object held.
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int standard_output() {
    return STDOUT_FILENO;
}

namespace {

// The one loop of every whole write: `write` is one system call that writes some of the bytes.
template <typename Write>
Status write_whole(std::string_view bytes, Write write) {
    while (!bytes.empty()) {
        ssize_t written = write(bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return error(last_os_error_text());
        }
        // A write that moves nothing for a non-empty request would loop forever, so it counts as
        // an I/O error.
        if (written == 0) return error(os_error_text(EIO));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
    return write_whole(bytes, [fd](const char* data, std::size_t size) { return ::write(fd, data, size); });
}

Status send_all(int fd, std::string_view bytes) {
    return write_whole(
        bytes, [fd](const char* data, std::size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL); });
}

void read_lines(const UniqueFd& fd, const std::function<bool(std::string_view line)>& on_line,
                std::size_t max_line_bytes) {
    read_lines_marked(
        fd, [&](std::string_view line, bool) { return on_line(line); }, max_line_bytes);
}

void read_lines_marked(const UniqueFd& fd,
                       const std::function<bool(std::string_view line, bool line_feed)>& on_line,
                       std::size_t max_line_bytes) {
    if (!fd.valid()) return;
    std::string pending;
    // A line longer than max_line_bytes is dropped whole, up to its line feed. With a limit of 4
    // and input "abcdef\nxy\n", "abcdef" grows to 6, is cleared and skipped, and only "xy" reaches
    // on_line; a line of exactly 4 bytes is kept.
    bool dropping = false;  // inside a line that grew beyond the limit
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // End of file and a read error both end the loop the same way.
        if (got <= 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        while (!chunk.empty()) {
            auto end = chunk.find('\n');
            if (!dropping) pending.append(chunk.substr(0, end));
            if (pending.size() > max_line_bytes) {
                pending.clear();
                dropping = true;
            }
            if (end == std::string_view::npos) break;
            chunk.remove_prefix(end + 1);
            if (dropping) {
                dropping = false;
                continue;
            }
            bool go_on = on_line(pending, true);
            pending.clear();
            if (!go_on) return;
        }
    }
    // A last line without a line feed is passed with false, and its answer is ignored.
    if (!pending.empty() && !dropping) on_line(pending, false);
}

}  // namespace tavrine::platform
