#include "storage/app_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "core/secret_redaction.h"
#include "storage/made_folders.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

using namespace tavrine;
using tavrine::test::IsolatedHome;
using tavrine::test::read_file;
using tavrine::test::TempDir;
using tavrine::test::with_log;
using tavrine::test::write_file;

namespace {

// The part of each entry after "<seconds> ".
std::vector<std::string> entries_without_time(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        size_t space = line.find(' ');
        lines.push_back(line.substr(space + 1));
        start = end + 1;
    }
    return lines;
}

// The log as the run's folders name it, in a folder the write has yet to make.
std::filesystem::path log_in(const TempDir& dir) {
    return dir / "Tavrine Studio" / "logs" / "tavrine.log";
}

}  // namespace

TEST(AppLog, WritesOnlyTheFileHandedIn) {
    // The environment names a log of its own: the entry must not go there, nor anywhere without
    // a log file.
    IsolatedHome home;
    TempDir dir;
    const auto path = log_in(dir);
    with_log(path).write("engine", "handed in");
    with_log(std::nullopt).write("engine", "no log at all");
    EXPECT_EQ(entries_without_time(read_file(path)), std::vector<std::string>{"[engine] handed in"});
    EXPECT_TRUE(std::filesystem::is_empty(home.home()))
        << "a log was written where the environment names one";
}

TEST(AppLog, SkipRulesAndTrimming) {
    struct Case {
        const char* message;
        const char* logged;  // nullptr: nothing is written
    };
    const std::vector<Case> cases = {
        {"  hello  \n", "  hello"},
        {" \t\r\n  ", nullptr},
        {"", nullptr},
        {"hello\xC2\xA0\xE2\x80\xA8", "hello"},  // no-break space and line separator are white space
        {"12:00 - INFO - started", nullptr},
        {"12:00 - info - started", "12:00 - info - started"},
        {"Processing request of type ListTools", nullptr},
        {"first\nsecond", "first\nsecond"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = log_in(dir);
        with_log(path).write("engine", c.message);
        if (c.logged == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(path.parent_path())) << c.message;
        } else {
            std::string text = read_file(path);
            EXPECT_EQ(text.substr(text.find(' ') + 1), std::string("[engine] ") + c.logged + "\n")
                << c.message;
        }
    }
}

TEST(AppLog, FolderAndFileAreOwnerOnly) {
    TempDir dir;
    const auto path = log_in(dir);
    with_log(path).write("report", "sent a problem report");
    struct stat info {};
    ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AppLog, RotatesOnlyAboveTheLimit) {
    TempDir dir;
    const auto path = log_in(dir);
    auto previous = path;
    previous += ".1";

    write_file(path, std::string(app_log_rotate_above, 'x'));
    write_file(previous, "old");
    with_log(path).write("engine", "at the limit");
    EXPECT_GT(std::filesystem::file_size(path), app_log_rotate_above);
    EXPECT_EQ(read_file(previous), "old");

    write_file(path, std::string(app_log_rotate_above + 1, 'x'));
    with_log(path).write("engine", "past the limit");
    EXPECT_EQ(std::filesystem::file_size(previous), app_log_rotate_above + 1);
    EXPECT_EQ(entries_without_time(read_file(path)), std::vector<std::string>{"[engine] past the limit"});
}

// Copies of the program that find the full log at the same moment move it aside once: a later one
// does not move the first's fresh log over the full one, so every line is in the log or its
// rotated copy.
TEST(AppLog, ProcessesFindingTheLogFullTogetherLoseNoLine) {
    constexpr int processes = 4;
    TempDir dir;
    const auto path = log_in(dir);
    auto previous = path;
    previous += ".1";
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const std::string first = "first line of round " + std::to_string(round);
        write_file(path, first + "\n");
        std::filesystem::resize_file(path, app_log_rotate_above + 1);  // full, and quick to make
        std::filesystem::remove(previous);

        // All wait on one pipe, so they write at the same moment once it is closed.
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> writers;
        for (int process = 0; process < processes; ++process) {
            const pid_t child = fork();
            if (child == 0) {
                close(go[1]);
                char byte;
                (void)!read(go[0], &byte, 1);
                with_log(path).write("engine", "process " + std::to_string(process));
                _exit(0);
            }
            writers.push_back(child);
        }
        close(go[0]);
        close(go[1]);
        for (pid_t writer : writers) {
            int status = 0;
            ASSERT_EQ(waitpid(writer, &status, 0), writer);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        const std::string all =
            read_file(path) + (std::filesystem::exists(previous) ? read_file(previous) : "");
        ASSERT_NE(all.find(first), std::string::npos) << "the full log's lines are lost";
        for (int process = 0; process < processes; ++process)
            ASSERT_NE(all.find("[engine] process " + std::to_string(process)), std::string::npos)
                << "the line of process " << process << " is lost";
    }
}

// The log's first write makes its folder and the missing ones above it; the record beside the
// log names exactly those, so the removal can take them away and leave every other folder.
TEST(AppLog, TheFoldersTheFirstWriteMadeAreRecordedAndNoOther) {
    TempDir dir;
    const std::filesystem::path home = dir / "home";
    std::filesystem::create_directories(home);
    const auto path = home / ".local/state/Tavrine Studio/logs/tavrine.log";
    const auto logs = path.parent_path();
    with_log(path).write("engine", "first");
    with_log(path).write("engine", "second");
    const std::vector<std::filesystem::path> made = {logs, logs.parent_path(), home / ".local/state",
                                                     home / ".local"};
    EXPECT_EQ(storage::recorded_made_folders(path), made);

    // A log whose folder was there makes no record.
    const auto other = dir / "kept" / "tavrine.log";
    std::filesystem::create_directories(other.parent_path());
    with_log(other).write("engine", "in a folder that was there");
    EXPECT_FALSE(std::filesystem::exists(other.parent_path() / storage::made_folders_name));
    EXPECT_TRUE(storage::recorded_made_folders(other).empty());
}

TEST(AppLog, RedactsTokenShapedText) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl-_x";
    EXPECT_EQ(redact_secrets("key=" + jwt + " done"), "key=[redacted] done");
    EXPECT_EQ(redact_secrets("Authorization: Bearer abc.def-123, next"),
              "Authorization: Bearer [redacted], next");
    EXPECT_EQ(redact_secrets("eyJ alone and a.b.c stay"), "eyJ alone and a.b.c stay");

    TempDir dir;
    const auto path = log_in(dir);
    with_log(path).write("assistant", "token " + jwt);
    std::string text = read_file(path);
    EXPECT_EQ(text.find("eyJhbGci"), std::string::npos);
    EXPECT_NE(text.find("[assistant] token [redacted]"), std::string::npos);
}

TEST(AppLog, ConcurrentWritersLeaveWholeLines) {
    TempDir dir;
    const auto path = log_in(dir);
    constexpr int threads = 8, each = 200;
    // The run's one log, which every writer is handed.
    const storage::AppLog log = with_log(path);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &log] {
            for (int i = 0; i < each; ++i)
                log.write("assistant", "writer " + std::to_string(t) + " line " + std::to_string(i) +
                                           std::string(50, '.'));
        });
    for (auto& worker : workers) worker.join();
    auto lines = entries_without_time(read_file(path));
    ASSERT_EQ(lines.size(), static_cast<size_t>(threads * each));
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind("[assistant] writer ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 50), std::string(50, '.'));
    }
}

TEST(AppLog, UnwritableFolderIsIgnored) {
    // A file stands where the log's folder would be made.
    TempDir dir;
    write_file(dir / "blocker", "x");
    const auto path = dir / "blocker" / "logs" / "tavrine.log";
    EXPECT_NO_THROW(with_log(path).write("engine", "lost quietly"));
    // The entry is lost, not forced through: the file in the way stays as it was, alone.
    EXPECT_EQ(read_file(dir / "blocker"), "x");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // Once the way is clear the next entry is written: a lost entry breaks nothing for later.
    std::filesystem::remove(dir / "blocker");
    with_log(path).write("engine", "written again");
    EXPECT_EQ(entries_without_time(read_file(path)), std::vector<std::string>{"[engine] written again"});
}

TEST(AppLog, AFifoAtTheLogsPathIsNeverWaitedOnNorWritten) {
    enum class OtherEnd { None, Reading };
    for (OtherEnd other_end : {OtherEnd::None, OtherEnd::Reading}) {
        TempDir dir;
        const auto path = log_in(dir);
        std::filesystem::create_directories(path.parent_path());
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // With a reader at the other end, a write would go through: it must not.
        const int reader = other_end == OtherEnd::Reading ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        auto writing = std::async(std::launch::async, [&path] {
            with_log(path).write("engine", "first line");
            with_log(path).write("engine", "second line");
        });
        const bool stalled = writing.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
        if (stalled) {
            // Both ends held open let a stalled writer go, so the test ends and tells.
            const int both_ends = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
            writing.wait_for(std::chrono::seconds(30));
            if (both_ends >= 0) ::close(both_ends);
        }
        EXPECT_FALSE(stalled) << "the log's writer waits on a FIFO";
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "a log line went into the FIFO";
            ::close(reader);
        }
    }
}

TEST(AppLog, EntriesStandInTheOrderOfTheirTimes) {
    TempDir dir;
    const auto path = log_in(dir);
    auto seconds_now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Many writers crowd the log across two turns of the second, where an entry whose time was
    // read before it waited for the log would land after a later one.
    const long long until = seconds_now() + 2;
    // The run's one log, which every writer is handed.
    const storage::AppLog log = with_log(path);
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&] {
            while (seconds_now() < until) log.write("engine", "crowded");
        });
    for (auto& worker : workers) worker.join();

    // The older entries may have been moved aside meanwhile.
    auto previous_file = path;
    previous_file += ".1";
    const std::string text =
        (std::filesystem::exists(previous_file) ? read_file(previous_file) : "") + read_file(path);
    long long previous = 0;
    std::size_t entries = 0;
    for (std::size_t start = 0; start < text.size(); start = text.find('\n', start) + 1, ++entries) {
        const long long time = std::stoll(text.substr(start, text.find(' ', start) - start));
        ASSERT_GE(time, previous) << "entry " << entries << " is older than the one before it";
        previous = time;
    }
    EXPECT_GT(entries, 0u);
}
