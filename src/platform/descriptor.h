#pragma once
// Open descriptors (files, pipes, sockets): owning one, and whole writes and line reads on it.
//
// Thread-safety: a UniqueFd belongs to one owner at a time; the functions below may be called
// from any thread on descriptors the caller owns.

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace tavrine::platform {

// An owned descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The program's own standard output, for writers that answer on it.
int standard_output();

// Writes every byte, retrying short writes and interruptions. The error is the system's text of
// the failed write (a reader that is gone answers "Broken pipe (os error 32)").
Status write_all(int fd, std::string_view bytes);
// write_all for a connected socket: a peer that is gone answers its error, never SIGPIPE.
Status send_all(int fd, std::string_view bytes);

// Reads lines until the descriptor ends and calls `on_line` for each, without its "\n"; a last
// line without a line end is delivered too. A line longer than `max_line_bytes` is dropped whole:
// a piece of it could pass for a line of its own. Reading stops early when `on_line` answers
// false. Meant for a reader thread of its own.
void read_lines(const UniqueFd& fd, const std::function<bool(std::string_view line)>& on_line,
                std::size_t max_line_bytes = 16 * 1024 * 1024);
// read_lines that also tells each line's end: `line_feed` is false only for a last line that the
// stream's end cut off, so a reader can tell "\r\n" from a carriage return that ends the stream.
void read_lines_marked(const UniqueFd& fd,
                       const std::function<bool(std::string_view line, bool line_feed)>& on_line,
                       std::size_t max_line_bytes = 16 * 1024 * 1024);

}  // namespace tavrine::platform
