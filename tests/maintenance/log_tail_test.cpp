// The ends of logs: read from the end of the file, the same answer as reading it whole.

#include <gtest/gtest.h>

#include <random>

#include "core/utf8.h"
#include "maintenance/report_diagnostics.h"
#include "platform/files.h"
#include "support/temp_env.h"

namespace tavrine::maintenance {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// What the tail is when the whole file is read: decode, split, keep the last n.
std::string whole_file_tail(const std::string& bytes, std::size_t n) {
    const std::string text = lossy_utf8(bytes);
    return join_last_lines(split_lines(text), n);
}

TEST(TailLines, MatchesReadingTheWholeFile) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t n;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"fewer lines than asked", "a\nb\nc\n", 300, "a\nb\nc"},
        {"last two", "a\nb\nc\n", 2, "b\nc"},
        {"no final line end", "a\nb\nc", 2, "b\nc"},
        {"CRLF ends lose their CR", "a\r\nb\r\nc\r\n", 300, "a\nb\nc"},
        {"a CR not before LF stays", "a\rb\nc\r", 300, "a\rb\nc\r"},
        {"empty lines count", "a\n\n\nb\n", 3, "\n\nb"},
        {"only a line end", "\n", 5, ""},
        {"empty file", "", 5, ""},
        {"none asked", "a\nb\n", 0, ""},
        {"invalid bytes before a line end", "x\xE2\x82\nok\n\xFF", 2, "ok\n\xEF\xBF\xBD"},
        {"cut right after an invalid lead byte", "\xE2\n\xE2\n", 1, "\xEF\xBF\xBD"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "log", c.bytes);
        EXPECT_EQ(tail_lines(dir / "log", c.n), c.expected) << c.name;
        EXPECT_EQ(tail_lines(dir / "log", c.n), whole_file_tail(c.bytes, c.n)) << c.name;
    }
}

TEST(TailLines, ALongLogAcrossManyBlocksMatchesTheWholeRead) {
    // Lines of every length from empty to several blocks, so that line ends fall on and around
    // the block boundaries of the backward read.
    std::mt19937 random(7);
    std::string bytes;
    for (int line = 0; line < 20000; ++line) {
        const int length =
            line % 97 == 0 ? static_cast<int>(random() % 40000) : static_cast<int>(random() % 120);
        bytes.append(static_cast<std::size_t>(length), static_cast<char>('a' + line % 26));
        bytes += line % 3 == 0 ? "\r\n" : "\n";
    }
    TempDir dir;
    write_file(dir / "log", bytes);
    for (std::size_t n : {1u, 2u, 80u, 150u, 300u, 6000u, 19999u, 20000u, 20001u})
        EXPECT_TRUE(tail_lines(dir / "log", n) == whole_file_tail(bytes, n)) << n;
    write_file(dir / "log", bytes.substr(0, bytes.size() - 1));  // no final line end
    EXPECT_TRUE(tail_lines(dir / "log", 6000) == whole_file_tail(bytes.substr(0, bytes.size() - 1), 6000));
}

TEST(TailLines, AnUnreadableFileGivesAnEmptyText) {
    TempDir dir;
    EXPECT_EQ(tail_lines(dir / "missing.log", 10), "");
    EXPECT_EQ(tail_lines(dir.path(), 10), "") << "a folder";
}

TEST(ReadLastLines, KeepsOnlyWholeLinesInsideTheBound) {
    TempDir dir;
    write_file(dir / "log", "first line\nsecond\nthird\n");
    struct Case {
        std::size_t max_bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {100, "first line\nsecond\nthird\n"},
        {13, "second\nthird\n"},  // the bound falls right at the start of "second"
        {12, "third\n"},          // inside "second\n": that line is dropped whole
        {6, "third\n"},
        {5, ""},  // even the last line is longer
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::read_last_lines(dir / "log", 10, c.max_bytes).value(), c.expected) << c.max_bytes;
    EXPECT_FALSE(platform::read_last_lines(dir / "missing", 10, 100).ok());
}

TEST(RedactHome, ReplacesOnlyTheExactHomeFolder) {
    struct Case {
        fs::path home;  // the run's home, as the folders carry it
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/home/ana", "open /home/ana/Music/a.als and /home/ana", "open ~/Music/a.als and ~"},
        {"/home/ana", "/HOME/ANA/x and /home//ana/x", "/HOME/ANA/x and /home//ana/x"},
        {"/home/ana", "/home/anabel/x", "~bel/x"},
        {"/home/ana", "/home/ana/home/ana", "~~"},
        {"/", "/home/ana/x", "/home/ana/x"},  // one byte: nothing is replaced
        {"", "/home/ana/x", "/home/ana/x"},   // no home known
    };
    for (const Case& c : cases) EXPECT_EQ(redact_home(c.text, c.home), c.expected) << c.text;
}

TEST(RedactLogText, SecretsGoAsTheApplicationLogRedactsThem) {
    EXPECT_EQ(redact_log_text("Authorization: Bearer abc.def at /home/ana/x token eyJhbGc.eyJzdWI.c2ln end",
                              "/home/ana"),
              "Authorization: Bearer [redacted] at ~/x token [redacted] end");
}

TEST(KeepLiveLogLine, WantedWordsInChatterOut) {
    struct Case {
        const char* line;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"info: Tavrine: loaded", true},
        {"Started: Live 12.1", true},
        {"Traceback (most recent call last):", true},
        {"RemoteScriptError: x", true},
        {"ValueException", true},
        {"error: lower case", false},
        {"ERROR upper case", false},
        {"plain line", false},
        {"Tavrine Received command get_session_info", false},
        {"Error in Client handler", false},
        {"Tavrine Connection accepted", false},
        {"Exception after Client disconnected", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(keep_live_log_line(c.line), c.kept) << c.line;
}

}  // namespace
}  // namespace tavrine::maintenance
