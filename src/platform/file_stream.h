#pragma once
// Files too large to hold in memory: written piece by piece as they arrive, and read back piece
// by piece.
//
// Thread-safety: a FileWriter belongs to one owner at a time; read_pieces may be called from any
// thread.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"
#include "platform/descriptor.h"

namespace tavrine::platform {

class FileWriter {
public:
    // Creates `path` as a new file (mode 0644 through the umask); a name that is taken, a link
    // included, is an error ("File exists (os error 17)").
    static Result<FileWriter> create(const std::filesystem::path& path);

    Status write(std::string_view bytes);
    // Flushes the bytes to disk and closes the file.
    Status finish();

private:
    explicit FileWriter(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// Calls `piece` with the regular file's bytes in order, at most `piece_bytes` at a time; stops
// at the first error of `piece` and answers it. Anything but a regular file, and a link at the
// file's own name, is refused. Errors otherwise are the system's text.
Status read_pieces(const std::filesystem::path& path, std::size_t piece_bytes,
                   const std::function<Status(std::string_view)>& piece);

}  // namespace tavrine::platform
