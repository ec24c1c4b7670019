#pragma once
// The byte copy behind platform::copy_file, apart from opening the files, so that tests can play a
// kernel or a file system that lacks the in-kernel copies.

#include <sys/types.h>

#include <cstddef>
#include <functional>

#include "core/result.h"

namespace tavrine::platform::linux_copy {

// The two in-kernel copies, with the system calls' signatures: a count, or -1 and errno.
struct KernelCopies {
    std::function<ssize_t(int in, off_t* in_offset, int out, off_t* out_offset, size_t length,
                          unsigned flags)>
        copy_range;
    std::function<ssize_t(int out, int in, off_t* in_offset, size_t length)> send;

    static KernelCopies system();
};

// Most bytes one system call is asked to copy, within the kernel's own bound for one call
// (2 GiB less a page).
inline constexpr std::size_t default_chunk_bytes = std::size_t{1} << 30;

// Copies `in` from its start to its end into the empty file `out` through copy_file_range, which
// also shares the blocks where the file system can. Where that is not supported it goes on from
// the same place with sendfile, and where that is not supported either, with reads and writes.
// The end is where a read finds none, not the size the file gave when opened: pseudo files give
// 0. The system's error text when a copy step fails otherwise.
Status copy_contents(int in, int out, const KernelCopies& kernel = KernelCopies::system(),
                     std::size_t chunk_bytes = default_chunk_bytes);

}  // namespace tavrine::platform::linux_copy
