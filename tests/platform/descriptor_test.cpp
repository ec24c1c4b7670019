/*
 * Checks how read_lines splits what it reads from a descriptor into lines, and how write_all
 * reports a reader that has gone away. lines_of writes the bytes into a pipe from a second thread
 * and closes that end, then collects every line read_lines passes to its callback until end of
 * input or until the callback returns false. The tables set the per-line byte limit, which is
 * inclusive: a longer line is dropped whole, even when it spans several reads or has no final
 * newline.
 */
#include "platform/descriptor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using namespace tavrine;

namespace {

// The lines read_lines delivers for `bytes` written to a pipe and closed.
std::vector<std::string> lines_of(const std::string& bytes, std::size_t max_line_bytes,
                                  std::size_t stop_after = SIZE_MAX) {
    // The writer runs on its own thread because 200 000 bytes are more than a pipe may buffer, and
    // a single-threaded write would block before read_lines began draining. When the lambda
    // returns, its UniqueFd closes the write end, and that gives the reader its end of input.
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        platform::UniqueFd write_end(fds[1]);
        EXPECT_TRUE(platform::write_all(write_end.get(), bytes).ok());
    });
    std::vector<std::string> lines;
    // The callback returns false once stop_after lines have been collected. The default of
    // SIZE_MAX never stops early. For example, stop_after 2 over "a\nb\nc\n" ends after "b".
    platform::read_lines(
        platform::UniqueFd(fds[0]),
        [&](std::string_view line) {
            lines.emplace_back(line);
            return lines.size() < stop_after;
        },
        max_line_bytes);
    writer.join();
    return lines;
}

using Lines = std::vector<std::string>;

TEST(ReadLines, OneTableForLineEndsAndOverlongLines) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t max_line_bytes;
        Lines lines;
    };
    const std::string big(200'000, 'x');  // spans several reads
    // A last line without a newline is still delivered, "\r" is kept as part of the line, and
    // empty input yields no lines at all, not one empty line.
    const Case cases[] = {
        {"line ends", "a\nb\n\nlast", 100, {"a", "b", "", "last"}},
        {"carriage returns are the caller's", "a\r\n", 100, {"a\r"}},
        {"a line of exactly the limit", "abcd\nx\n", 4, {"abcd", "x"}},
        {"an overlong line is dropped whole, not cut into lines", "abcde\nx\n", 4, {"x"}},
        {"an overlong last line without an end", "x\nabcde", 4, {"x"}},
        {"an overlong line across reads", big + "\nafter\n", 1000, {"after"}},
        {"a long line within the limit across reads", big + "\n", big.size(), {big}},
        {"nothing", "", 100, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.bytes, c.max_line_bytes), c.lines) << c.name;
}

TEST(ReadLines, StopsWhenTheCallerSaysSo) {
    EXPECT_EQ(lines_of("a\nb\nc\n", 100, 2), (Lines{"a", "b"}));
}

TEST(WriteAll, AReaderThatIsGoneIsAnErrorNotASignal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    platform::UniqueFd write_end(fds[1]);
    ::signal(SIGPIPE, SIG_IGN);
    auto written = platform::write_all(write_end.get(), "lost");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Broken pipe (os error 32)");
}

}  // namespace
