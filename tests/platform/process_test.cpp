#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "support/eventually.h"
#include "support/process_probe.h"

using namespace tavrine;
using tavrine::test::eventually;
using tavrine::test::process_gone;

namespace {

platform::ChildOptions shell(const std::string& script) {
    platform::ChildOptions options;
    options.argv = {"/bin/sh", "-c", script};
    return options;
}

}  // namespace

TEST(ChildProcess, ChattyChildOnBothStreamsNeverDeadlocks) {
    // Error output first: a reader that waited for standard output to end would never get there.
    auto options =
        shell("head -c 3000000 /dev/zero >&2; head -c 5000000 /dev/zero; head -c 1000000 /dev/zero >&2");
    options.stdout_mode = platform::Stdio::Pipe;
    options.stderr_mode = platform::Stdio::Pipe;
    auto ran = platform::ChildProcess::run(options);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_TRUE(ran->status.success());
    EXPECT_EQ(ran->out.size(), 5000000u);
    EXPECT_EQ(ran->err.size(), 4000000u);
}

TEST(ChildProcess, CapturedOutputKeepsItsNewestBytes) {
    auto options = shell("head -c 100000 /dev/zero >&2; printf 'the end'");
    options.stderr_mode = platform::Stdio::Pipe;
    options.stdout_mode = platform::Stdio::Pipe;
    options.max_captured_bytes = 1000;
    auto ran = platform::ChildProcess::run(options);
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(ran->err.size(), 1000u);
    EXPECT_EQ(ran->out, "the end");
}

TEST(ChildProcess, EndingTheTreeEndsTheGrandchildToo) {
    auto options = shell("sleep 20 & echo $!; wait");
    options.stdout_mode = platform::Stdio::Pipe;
    auto child = platform::ChildProcess::start(options);
    ASSERT_TRUE(child.ok()) << child.error();
    std::promise<std::string> first_line;
    std::thread reader([fd = child.value().take_stdout(), &first_line]() mutable {
        bool sent = false;
        platform::read_lines(fd, [&](std::string_view line) {
            if (!sent) first_line.set_value(std::string(line));
            sent = true;
            return true;
        });
        if (!sent) first_line.set_value("");
    });
    auto future = first_line.get_future();
    ASSERT_EQ(future.wait_for(test::condition_limit), std::future_status::ready);
    int grandchild = std::stoi(future.get());
    ASSERT_FALSE(process_gone(grandchild));

    child.value().kill_tree();
    EXPECT_EQ(child.value().wait().signal, SIGKILL);
    EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }));
    reader.join();              // the pipe ends once every holder of its write end is gone
    child.value().kill_tree();  // already reaped: signals nothing
}

TEST(ChildProcess, WritingToADeadChildAnswersAnErrorInsteadOfEndingTheProgram) {
    auto options = shell("exit 0");
    options.stdin_mode = platform::Stdio::Pipe;
    auto child = platform::ChildProcess::start(options);
    ASSERT_TRUE(child.ok());
    EXPECT_TRUE(child.value().wait().success());
    auto written = child.value().write_line(std::string(1 << 20, 'x'));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Broken pipe (os error 32)");
}

TEST(ChildProcess, StartsWithNoSignalIgnoredThatThisProgramIgnores) {
    // SIGPIPE is ignored by this program itself; the others as a launcher (nohup, a shell's
    // background job) may have left them.
    for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(signal, &ignore, &previous), 0);
        platform::ChildOptions options;
        options.argv = {"grep", "^SigIgn:", "/proc/self/status"};
        options.stdout_mode = platform::Stdio::Pipe;
        auto ran = platform::ChildProcess::run(options);
        ::sigaction(signal, &previous, nullptr);
        ASSERT_TRUE(ran.ok()) << ran.error();
        // The C library keeps its two internal real-time signals (32 and 33) ignored in every
        // child it starts; the classic signals 1 to 31 are the ones a program relies on.
        const std::uint64_t ignored = std::stoull(ran->out.substr(ran->out.find('\t') + 1), nullptr, 16);
        EXPECT_EQ(ignored & 0x7FFF'FFFFu, 0u) << ran->out;
    }
}

TEST(ChildProcess, LinesGoInAndComeOutInOrder) {
    platform::ChildOptions options;
    options.argv = {"/bin/cat"};
    options.stdin_mode = platform::Stdio::Pipe;
    options.stdout_mode = platform::Stdio::Pipe;
    auto child = platform::ChildProcess::start(options);
    ASSERT_TRUE(child.ok());
    std::vector<std::string> lines;
    std::thread reader([fd = child.value().take_stdout(), &lines]() mutable {
        platform::read_lines(fd, [&](std::string_view line) {
            lines.emplace_back(line);
            return true;
        });
    });
    ASSERT_TRUE(child.value().write_line(R"({"type":"user"})").ok());
    ASSERT_TRUE(child.value().write_stdin("\nlast without end").ok());
    child.value().close_stdin();
    reader.join();
    EXPECT_TRUE(child.value().wait().success());
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"type":"user"})", "", "last without end"}));
}

TEST(ChildProcess, GivenEnvironmentIsTheWholeEnvironment) {
    platform::ChildOptions options;
    options.argv = {"/usr/bin/env"};
    options.environment = platform::EnvironmentMap{{"A", "1"}, {"B", "two words"}};
    options.stdout_mode = platform::Stdio::Pipe;
    auto ran = platform::ChildProcess::run(options);
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(ran->out, "A=1\nB=two words\n");
}

TEST(ChildProcess, StartFailuresAnswerTheSystemsText) {
    platform::ChildOptions missing;
    missing.argv = {"/nonexistent/program"};
    auto started = platform::ChildProcess::start(missing);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "No such file or directory (os error 2)");

    platform::ChildOptions not_found_on_path;
    not_found_on_path.argv = {"tavrine-no-such-program"};
    EXPECT_EQ(platform::ChildProcess::start(not_found_on_path).error(),
              "No such file or directory (os error 2)");
}

TEST(ChildProcess, ExitCodeAndSignalAreTold) {
    auto code = platform::ChildProcess::run(shell("exit 7"));
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(code->status.code, 7);
    EXPECT_FALSE(code->status.success());
    auto signalled = platform::ChildProcess::run(shell("kill -TERM $$"));
    ASSERT_TRUE(signalled.ok());
    EXPECT_EQ(signalled->status.signal, SIGTERM);
    EXPECT_EQ(signalled->status.code, -1);
}

TEST(ProcessProbe, ReadsTheStateAfterTheLastParenthesis) {
    struct Case {
        const char* stat_text;
        bool gone;
    };
    const Case cases[] = {
        {"42 (sleep) S 1 42", false},
        {"42 (a) b) R 1 42", false},  // a command name holding ")"
        {"42 (sleep) Z 1 42", true},
        {"42 (a) b) Z 1 42", true},
        {"", true},           // the entry could not be read: the process ended between the looks
        {"42 (sleep", true},  // cut short
        {"42 (sleep)", true},
    };
    for (const auto& c : cases) EXPECT_EQ(test::stat_text_says_gone(c.stat_text), c.gone) << c.stat_text;
}

// A child tied to this program's end is started another way (the system's spawn cannot tie it);
// it must behave as every other child does.
TEST(ChildProcess, AChildTiedToTheProgramsEndStartsAsAnyOther) {
    for (bool tied : {false, true}) {
        SCOPED_TRACE(tied ? "tied" : "spawned");
        auto with_tie = [tied](platform::ChildOptions options) {
            options.end_with_parent = tied;
            return options;
        };
        platform::ChildOptions missing;
        missing.argv = {"/nonexistent/program"};
        EXPECT_EQ(platform::ChildProcess::start(with_tie(missing)).error(),
                  "No such file or directory (os error 2)");
        platform::ChildOptions not_on_path;
        not_on_path.argv = {"tavrine-no-such-program"};
        EXPECT_EQ(platform::ChildProcess::start(with_tie(not_on_path)).error(),
                  "No such file or directory (os error 2)");

        // Found on PATH, with the given environment, both streams piped, stdin at /dev/null, its
        // own process group, no signal blocked or ignored (SIGPIPE is ignored here).
        platform::ChildOptions options;
        options.argv = {"sh", "-c",
                        "read line; echo \"[$line] $A\"; echo err >&2; "
                        "[ \"$(ps -o pgid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo own-group; "
                        "grep -E '^Sig(Blk|Ign):' /proc/self/status | cut -f2"};
        options.environment = platform::EnvironmentMap{{"A", "1"}, {"PATH", "/usr/bin:/bin"}};
        options.stdout_mode = platform::Stdio::Pipe;
        options.stderr_mode = platform::Stdio::Pipe;
        auto ran = platform::ChildProcess::run(with_tie(options));
        ASSERT_TRUE(ran.ok()) << ran.error();
        EXPECT_TRUE(ran->status.success());
        EXPECT_EQ(ran->err, "err\n");
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = ran->out.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(ran->out.substr(start, end - start));
        ASSERT_EQ(lines.size(), 4u) << ran->out;
        EXPECT_EQ(lines[0], "[] 1");
        EXPECT_EQ(lines[1], "own-group");
        EXPECT_EQ(lines[2], "0000000000000000") << "blocked signals";
        // The C library keeps its two internal real-time signals ignored in every child.
        EXPECT_EQ(std::stoull(lines[3], nullptr, 16) & 0x7FFF'FFFFu, 0u) << "ignored signals " << lines[3];

        auto signalled = platform::ChildProcess::run(with_tie(shell("kill -TERM $$")));
        ASSERT_TRUE(signalled.ok());
        EXPECT_EQ(signalled->status.signal, SIGTERM);
    }
}

// A stand-in program (a fork of this test) starts a long child tied to its end, then is killed.
TEST(ChildProcess, AChildTiedToTheProgramsEndEndsWhenTheProgramIsKilled) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(report[0]);
        platform::ChildOptions options;
        options.argv = {"sleep", "600"};
        options.end_with_parent = true;
        auto child = platform::ChildProcess::start(options);
        int pid = child.ok() ? child->pid() : -1;
        (void)!::write(report[1], &pid, sizeof pid);
        ::raise(SIGKILL);
    }
    ::close(report[1]);
    int child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(child, 0);
    const bool gone = eventually([&] { return process_gone(child); }, std::chrono::seconds(30));
    if (!gone) ::kill(child, SIGKILL);
    EXPECT_TRUE(gone);
}

namespace {

// The children of process `pid` as /proc lists them (a zombie among them until it is reaped).
std::string children_of(int pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::string text;
    std::getline(list, text);
    return text;
}

}  // namespace

// A restart into an update is an exec in the same process: the old program's children, one ended
// and one still running, are the new program's. Reaping them at its start leaves no zombie, not
// even of the one that ends later.
TEST(InheritedChildren, AProgramStartedInPlaceOfAnotherReapsItsChildren) {
    int hold[2], probe_in[2], probe_out[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe(probe_in), 0);
    ASSERT_EQ(::pipe(probe_out), 0);
    const char* probe = TAVRINE_INHERITED_CHILDREN_PROBE;
    char reap[] = "--reap";
    char* const argv[] = {const_cast<char*>(probe), reap, nullptr};
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The old program: a child that has ended, one that runs until `hold` closes, then the exec.
        if (::fork() == 0) ::_exit(0);
        if (::fork() == 0) {
            ::close(hold[1]);
            char byte;
            while (::read(hold[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::dup2(probe_in[0], STDIN_FILENO);
        ::dup2(probe_out[1], STDOUT_FILENO);
        ::close(probe_in[1]);
        ::close(probe_out[0]);
        ::execv(probe, argv);
        ::_exit(127);
    }
    ::close(hold[0]);
    ::close(probe_in[0]);
    ::close(probe_out[1]);
    char ready[6] = {};
    ASSERT_EQ(::read(probe_out[0], ready, 5), 5);
    EXPECT_STREQ(ready, "ready");

    ::close(hold[1]);
    EXPECT_TRUE(eventually([&] { return children_of(program).empty(); }))
        << "children left unreaped: " << children_of(program);

    ::close(probe_in[1]);
    ::close(probe_out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
