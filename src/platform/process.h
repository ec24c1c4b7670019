#pragma once
// Child processes: start a program with an argument vector (never through a shell), wait for it,
// collect its output, talk to it line by line, and end it together with everything it started.
//
// Every child starts in a process group of its own, so `kill_tree` reaches its descendants too.
// Every descriptor this file opens is close-on-exec, so of these a child gets only its three
// standard streams; nothing here closes descriptors that other code opened without close-on-exec.
// Starting the first child sets SIGPIPE to "ignored" for the whole process, so writing to a child
// that has died answers an error (EPIPE) instead of ending the program. A ChildProcess starts with
// every signal at its default disposition and none blocked; a detached program (start_detached)
// gets SIGPIPE back at its default and none blocked, and inherits the other dispositions.
//
// Thread-safety: one thread may wait while another writes, reads a taken pipe or calls kill_tree.
// The process is reaped under the object's own lock, and kill_tree signals only while it is not
// yet reaped, so a reused process id is never signalled.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/descriptor.h"

namespace tavrine::platform {

// What becomes of one standard stream of the child.
enum class Stdio {
    Null,     // /dev/null
    Pipe,     // a pipe to this program
    Inherit,  // this program's own stream
};

using EnvironmentMap = std::map<std::string, std::string>;

// The current process environment as name -> value.
EnvironmentMap current_environment();

// One variable of the current process environment; nothing when it is not set. A variable that
// is present counts as set, even with an empty value. The program's settings and folders are read
// once, by the shell where the program starts (shell/program_settings.h), and handed down from
// there; the platform reads only what is its own: PATH to find a program started by bare name, the
// runtime folder (XDG_RUNTIME_DIR) of the instance socket, and the session bus's address (or that
// runtime folder, where the bus's socket lies by default) for the session watch.
std::optional<std::string> environment_variable(const char* name);

struct ChildOptions {
    // argv[0] is the program: a path, or a bare name looked up through PATH.
    std::vector<std::string> argv;
    // The child's whole environment; nothing means this program's environment, inherited.
    std::optional<EnvironmentMap> environment;
    Stdio stdin_mode = Stdio::Null;
    Stdio stdout_mode = Stdio::Null;
    Stdio stderr_mode = Stdio::Null;
    // Output kept per captured stream by wait_with_output: beyond it only the newest bytes stay
    // (the end of an error output is what explains a failure). Reading never stops, so a chatty
    // child never blocks on a full pipe.
    std::size_t max_captured_bytes = 16 * 1024 * 1024;
    // The child is killed when this program ends, however it ends (a SIGKILL included), also when
    // it ended while the child was starting. The system ties this to the thread that starts the
    // child: that thread must outlive it (run() and a thread that waits for it do).
    bool end_with_parent = false;
};

struct ExitStatus {
    int code = -1;   // the exit code, or -1 when a signal ended the child
    int signal = 0;  // the signal that ended it, else 0
    bool success() const { return signal == 0 && code == 0; }
};

struct ChildOutput {
    ExitStatus status;
    std::string out;  // empty unless stdout was piped
    std::string err;  // empty unless stderr was piped
};

class ChildProcess {
public:
    // Starts the program; the error is the system's error text of the failed start (a missing
    // program included).
    static Result<ChildProcess> start(const ChildOptions& options);

    // Starts the program with standard input closed, drains what is piped and waits for the end.
    static Result<ChildOutput> run(const ChildOptions& options);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running when its owner goes is ended with its tree and reaped.
    ~ChildProcess();

    // The child's process id.
    int pid() const;

    // Writes all bytes to the child's standard input; an error text when the child is gone or
    // stdin is not piped.
    Status write_stdin(std::string_view bytes);
    // Writes the text followed by a line feed, in one write where the pipe allows.
    Status write_line(std::string_view line);
    // Closes our end of standard input, so the child reads its end.
    void close_stdin();

    // Hands over our end of a piped stream (for a reader thread); an invalid fd when not piped
    // or already taken.
    UniqueFd take_stdout();
    UniqueFd take_stderr();

    // Reads the piped streams not taken until both end, concurrently, then waits for the child.
    ChildOutput wait_with_output();
    // Waits for the child to end and reaps it; later calls answer the same status.
    ExitStatus wait();
    // The status when the child has ended (and is reaped now), else nothing.
    std::optional<ExitStatus> try_wait();

    // Sends SIGKILL to the child's whole process group, unless the child is already reaped, then
    // reaps it.
    void kill_tree();

private:
    struct State;
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A path as an argument text: its bytes as they are (Linux paths are bytes, not characters).
std::string path_argument(const std::filesystem::path& path);

// Where a detached program's error stream goes: nowhere, or to this program's (a terminal that
// started it sees what it says after this program has ended).
enum class DetachedErrors { Discarded, Shared };

// Starts the program (argv[0], a path) with its standard streams on /dev/null (the error stream
// shared when asked), in a session of its own, and does not wait for it: it outlives this program.
// It is reaped here if it ends first. The error is the system's error text of the failed start.
Status start_detached(const std::vector<std::string>& argv,
                      DetachedErrors errors = DetachedErrors::Discarded);

// This process's id, as other programs name it.
int own_process_id();

// The command line this process was started with, argv[0] first; empty when it cannot be read.
std::vector<std::string> own_command_line();

// Replaces this process with `program`, started with `argv` and this environment. Descriptors
// are close-on-exec, so locks and sockets of this run are released. Answers only on failure: the
// system's error text.
Status replace_process(const std::filesystem::path& program, const std::vector<std::string>& argv);

// Reaps the child processes this process inherited from the program it replaced: a restart into
// an update is an exec in the same process, and the old program's children (its web processes,
// a helper still ending) are this one's now, which nothing else waits for, so each would stay a
// zombie once it ends. Those that have ended are reaped at once, and each that still runs by a
// thread that waits for it. Call it once at start, before this process starts a child of its own
// and, where the environment is set at start, after that.
void reap_inherited_children();

// Ends this process at once with `status`, without running static destructors: detached
// threads (workers, readers) may still be using what those would destroy.
[[noreturn]] void exit_now(int status);

}  // namespace tavrine::platform
