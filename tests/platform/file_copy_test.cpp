/*
 * Tests copying a file's bytes through the two in-kernel ways, copy_file_range and sendfile, and
 * through the fallback that copy_contents takes when neither can copy. They also test copy_file on
 * whole files. PlayedKernel stands between copy_contents and the real system calls. Each call
 * first plays the next scripted Turn, and once the script runs out it performs the real call, so a
 * test can force short copies, interruptions or refusals at chosen points. copy_between opens
 * source and target and hands both descriptors to copy_contents with the chosen KernelCopies, and
 * the tests then compare the target's bytes with the source's.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/linux/kernel_copy.h"
#include "support/temp_env.h"

using namespace tavrine;
using platform::UniqueFd;
using platform::linux_copy::copy_contents;
using platform::linux_copy::KernelCopies;
using tavrine::test::read_file;
using tavrine::test::TempDir;
using tavrine::test::write_file;

namespace fs = std::filesystem;

namespace {

// Longer than the fallback's read buffer and no multiple of a page, so every loop turns more
// than once and a misplaced offset shows as shifted bytes.
std::string random_bytes(std::size_t count) {
    // The fixed seed makes every run write the same bytes, so a failure can be repeated exactly.
    std::mt19937 random(7);
    std::string bytes(count, '\0');
    // Only the low byte of each generated number survives the cast to char.
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// What one call of a played in-kernel copy does: copy at most `limit` bytes for real (0: copy
// nothing and answer 0), or fail with `error`.
struct Turn {
    // Zero for both fields is the "nothing" turn, so copies(0) plays exactly like nothing and
    // answers 0 without copying.
    std::size_t limit = 0;
    int error = 0;
};
Turn copies(std::size_t limit) {
    return {limit, 0};
}
Turn fails(int error) {
    return {0, error};
}
const Turn nothing{};

// A kernel whose two copies answer the given turns first and then copy for real.
struct PlayedKernel {
    // Turns are used in order, one per call of that copy; every call past the end of its list
    // copies for real.
    std::vector<Turn> range_turns, send_turns;
    // The counters grow on every call, including calls past the scripted turns, so a test can
    // check whether a way was tried at all.
    std::size_t range_calls = 0, send_calls = 0;

    static ssize_t play(const std::vector<Turn>& turns, std::size_t& calls, std::size_t length,
                        const std::function<ssize_t(std::size_t)>& real) {
        // The post-increment takes this call's index and counts the call even when no turn is left
        // for it.
        const std::size_t index = calls++;
        if (index >= turns.size()) return real(length);
        const Turn& turn = turns[index];
        if (turn.error != 0) {
            // The system calls fail this same way, with errno set and -1 returned, so
            // copy_contents cannot tell a played failure from a real one.
            errno = turn.error;
            return -1;
        }
        // A limit caps the real copy, and the real call moves the offsets. With copies(5) and a
        // request of 65'536, exactly 5 bytes land, and the code under test has to carry on from
        // byte 5.
        return turn.limit == 0 ? 0 : real(std::min(length, turn.limit));
    }

    // Both lambdas capture this, so the PlayedKernel must outlive every use of the returned
    // KernelCopies; in each test it lives on the stack across the whole copy.
    KernelCopies as_kernel() {
        return {
            [this](int in, off_t* in_offset, int out, off_t* out_offset, size_t length, unsigned flags) {
                // The inner lambda captures the call's arguments by reference, which holds only
                // because play calls it before returning.
                return play(range_turns, range_calls, length, [&](std::size_t n) {
                    return ::copy_file_range(in, in_offset, out, out_offset, n, flags);
                });
            },
            [this](int out, int in, off_t* in_offset, size_t length) {
                return play(send_turns, send_calls, length,
                            [&](std::size_t n) { return ::sendfile(out, in, in_offset, n); });
            },
        };
    }
};

// O_TRUNC empties the target on every call, so each row of a looped test starts from nothing; 0644
// applies only when the file is created.
Status copy_between(const fs::path& from, const fs::path& to, const KernelCopies& kernel,
                    std::size_t chunk_bytes = platform::linux_copy::default_chunk_bytes) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // If only one open succeeded, its UniqueFd still closes it on return.
    if (!in.valid() || !out.valid()) return error("open failed");
    return copy_contents(in.get(), out.get(), kernel, chunk_bytes);
}

TEST(CopyContents, ManyChunksThroughTheRealKernelArriveWhole) {
    TempDir dir;
    // With 4096-byte chunks, 1'000'003 bytes make 244 full chunks plus a last piece of 579 bytes.
    const std::string bytes = random_bytes(1'000'003);
    write_file(dir / "source", bytes);
    ASSERT_TRUE(copy_between(dir / "source", dir / "copy", KernelCopies::system(), 4096).ok());
    EXPECT_EQ(read_file(dir / "copy"), bytes);
}

TEST(CopyContents, GoesOnFromWhereAnUnsupportedOrInterruptedWayStopped) {
    struct Case {
        const char* name;
        std::vector<Turn> range, send;
    };
    // Each row scripts copy_file_range turns, then sendfile turns. Every row must still end with
    // the whole file: refusals (ENOSYS, EXDEV, EOPNOTSUPP, EINVAL) and a zero at the start lead to
    // the next way, and EINTR is retried.
    const Case cases[] = {
        {"no copy_file_range in the kernel", {fails(ENOSYS)}, {}},
        {"another file system (older kernels)", {fails(EXDEV)}, {}},
        {"file system refuses the copy", {fails(EOPNOTSUPP)}, {}},
        {"file system rejects the arguments", {fails(EINVAL)}, {}},
        {"pseudo file: nothing copied at the start", {nothing}, {}},
        {"short copies and interruptions", {copies(1), fails(EINTR), copies(70'001), fails(EINTR)}, {}},
        {"unsupported after a part", {copies(123'457), fails(EXDEV)}, {}},
        {"sendfile short, then done", {fails(ENOSYS)}, {copies(5), fails(EINTR), copies(99'999)}},
        {"neither in-kernel copy", {fails(ENOSYS)}, {fails(EINVAL)}},
        {"neither copies anything at the start", {nothing}, {nothing}},
        {"each unsupported after a part", {copies(4097), fails(EXDEV)}, {copies(65'537), fails(EINVAL)}},
    };
    TempDir dir;
    const std::string bytes = random_bytes(600'011);
    write_file(dir / "source", bytes);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh PlayedKernel for each row restarts both scripts and both counters.
        PlayedKernel kernel{row.range, row.send};
        ASSERT_TRUE(copy_between(dir / "source", dir / "copy", kernel.as_kernel()).ok());
        EXPECT_EQ(read_file(dir / "copy"), bytes);
    }
}

TEST(CopyContents, AFailureThatIsNoLackOfSupportIsAnErrorNotAFallback) {
    TempDir dir;
    write_file(dir / "source", random_bytes(10'000));
    // After 100 bytes the range copy fails with EIO. The test expects this failure to come back as
    // an error with sendfile never called, not as a fallback.
    PlayedKernel kernel{{copies(100), fails(EIO)}, {}};
    auto copied = copy_between(dir / "source", dir / "copy", kernel.as_kernel());
    ASSERT_FALSE(copied.ok());
    // Errors arrive as the system's message followed by the errno number in parentheses.
    EXPECT_EQ(copied.error(), "Input/output error (os error 5)");
    EXPECT_EQ(kernel.send_calls, 0u);
}

TEST(CopyContents, AnEmptyFileStaysEmpty) {
    TempDir dir;
    write_file(dir / "source", "");
    // The target exists before the copy, and an empty source must still copy with success and
    // leave it empty.
    write_file(dir / "copy", "");
    ASSERT_TRUE(copy_between(dir / "source", dir / "copy", KernelCopies::system()).ok());
    EXPECT_EQ(read_file(dir / "copy"), "");
}

TEST(CopyFile, CopiesBytesAndPermissionsOverAnExistingFile) {
    TempDir dir;
    const std::string bytes = random_bytes(300'007);
    write_file(dir / "source", bytes);
    // The source's mode is 0640.
    fs::permissions(dir / "source", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The target is longer than the source, so any leftover tail would show in the comparison.
    write_file(dir / "target", std::string(400'000, 'x'));  // longer: nothing of it may remain
    // The target's different, wider mode must be replaced by the source's.
    fs::permissions(dir / "target", fs::perms::owner_all | fs::perms::others_all);

    ASSERT_TRUE(platform::copy_file(dir / "source", dir / "target").ok());
    EXPECT_EQ(read_file(dir / "target"), bytes);
    EXPECT_EQ(fs::status(dir / "target").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(CopyFile, APseudoFileOfNoStatedSizeIsCopiedWhole) {
    TempDir dir;
    // /proc files like this report a size of 0 yet give bytes when read. The reference content is
    // read through an ordinary stream.
    std::ifstream version("/proc/version");
    std::stringstream expected;
    expected << version.rdbuf();
    // Without content in the reference, the comparison below would prove nothing.
    ASSERT_FALSE(expected.str().empty());

    ASSERT_TRUE(platform::copy_file("/proc/version", dir / "version").ok());
    EXPECT_EQ(read_file(dir / "version"), expected.str());
}

TEST(CopyFile, RefusesWhatIsNoRegularFileAndNeverEmptiesTheSource) {
    TempDir dir;
    write_file(dir / "source", "the only copy");
    // "second name" is a hard link, the same file as "source" under a different name.
    fs::create_hard_link(dir / "source", dir / "second name");
    fs::create_directory(dir / "folder");
    struct Case {
        const char* name;
        fs::path source, target;
        const char* error;
    };
    // A folder on either side answers EOPNOTSUPP, and source and target being one file, by name or
    // by hard link, answers EEXIST.
    const Case cases[] = {
        {"missing source", dir / "missing", dir / "target", "No such file or directory (os error 2)"},
        {"source is a folder", dir / "folder", dir / "target", "Operation not supported (os error 95)"},
        {"target is a folder", dir / "source", dir / "folder", "Operation not supported (os error 95)"},
        {"the same name", dir / "source", dir / "source", "File exists (os error 17)"},
        {"the same file by another name", dir / "source", dir / "second name", "File exists (os error 17)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto copied = platform::copy_file(row.source, row.target);
        ASSERT_FALSE(copied.ok());
        EXPECT_EQ(copied.error(), row.error);
        // The source is checked after every row, so a refusal that truncated the target before
        // seeing it was the source would show here.
        EXPECT_EQ(read_file(dir / "source"), "the only copy");
    }
}

}  // namespace
