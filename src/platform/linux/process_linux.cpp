#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/thread_guard.h"
#include "core/thread_safety.h"
#include "platform/os_error.h"
#include "platform/process.h"

extern char** environ;

namespace tavrine::platform {

EnvironmentMap current_environment() {
    EnvironmentMap values;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        values.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return values;
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = ::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string path_argument(const std::filesystem::path& path) {
    return path.string();
}

namespace {

// Writing to a child that died must answer EPIPE, not end the program. Done once, on the first
// child; the children get the default disposition back through the spawn attributes.
void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

ExitStatus decode_wait_status(int raw) {
    ExitStatus status;
    if (WIFEXITED(raw)) {
        status.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    }
    return status;
}

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return error(last_os_error_text());
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Owns the spawn attribute objects so every exit path destroys them.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// One standard stream of a child that is started by fork: a descriptor to put there, or /dev/null
// opened with these flags.
struct StreamPlan {
    int target;
    int fd;  // < 0: /dev/null
    int null_flags;
};

// The program posix_spawnp would run: a name with a slash as it is, else the first executable
// file of that name on this program's PATH.
Result<std::string> program_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = ::getenv("PATH");
    std::string_view folders = path != nullptr && *path != '\0' ? path : "/bin:/usr/bin";
    while (true) {
        auto end = folders.find(':');
        std::string folder(folders.substr(0, end));
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string_view::npos) break;
        folders.remove_prefix(end + 1);
    }
    return error(os_error_text(ENOENT));
}

// The child side of a start by fork. Only async-signal-safe calls: the parent has other threads.
[[noreturn]] void exec_forked_child(pid_t parent, const char* program, char* const* argv, char* const* envp,
                                    const std::vector<StreamPlan>& streams, int report_fd) {
    ::setpgid(0, 0);
    // Killed when the thread that started it ends with this program. The program may already be
    // gone (the child was adopted before it got here): then it ends at once.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    for (const auto& stream : streams) {
        int fd = stream.fd >= 0 ? stream.fd : ::open("/dev/null", stream.null_flags | O_CLOEXEC);
        if (fd < 0 || ::dup2(fd, stream.target) < 0) {
            int failure = errno;
            (void)!::write(report_fd, &failure, sizeof failure);
            ::_exit(127);
        }
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &default_action, nullptr);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::execve(program, argv, envp);
    int failure = errno;
    (void)!::write(report_fd, &failure, sizeof failure);
    ::_exit(127);
}

// Starts the child by fork, so it can be tied to this program's end (posix_spawn cannot); answers
// its process id, or the system's error of the start as posix_spawnp would.
Result<pid_t> fork_child(const std::string& program, char* const* argv, char* const* envp,
                         const std::vector<StreamPlan>& streams) {
    auto resolved = TRY(program_path(program));
    // Close-on-exec: a successful exec closes it unwritten; a failed one writes its errno.
    auto report = TRY(make_pipe());
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return error(last_os_error_text());
    if (pid == 0) exec_forked_child(parent, resolved.c_str(), argv, envp, streams, report.write_end.get());
    report.write_end.reset();
    int failure = 0;
    ssize_t got;
    do {
        got = ::read(report.read_end.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        return error(os_error_text(failure));
    }
    return pid;
}

// Appends what the child's stream delivered, keeping at most `limit` of the newest bytes.
void keep_tail(std::string& buffer, const char* data, std::size_t size, std::size_t limit) {
    buffer.append(data, size);
    if (limit > 0 && buffer.size() > 2 * limit) buffer.erase(0, buffer.size() - limit);
}

}  // namespace

struct ChildProcess::State {
    pid_t pid = -1;
    // Held around every use of stdin_fd, so a write never races close_stdin.
    Mutex stdin_lock;
    UniqueFd stdin_fd GUARDED_BY(stdin_lock);
    UniqueFd stdout_fd;
    UniqueFd stderr_fd;
    std::size_t max_captured_bytes = 0;

    // Reaping and signalling happen under it, so kill_tree never signals a process id that
    // waitpid has already released.
    Mutex lock;
    bool reaped GUARDED_BY(lock) = false;
    ExitStatus status GUARDED_BY(lock);
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (state_) kill_tree();
        state_ = std::move(other.state_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (state_) kill_tree();
}

Result<ChildProcess> ChildProcess::start(const ChildOptions& options) {
    ignore_sigpipe_once();
    if (options.argv.empty() || options.argv[0].empty()) return error(os_error_text(ENOENT));

    SpawnSetup setup;
    auto state = std::make_unique<State>();
    state->max_captured_bytes = options.max_captured_bytes;

    // The child's ends are kept here until the spawn has happened, then closed in this process.
    std::vector<UniqueFd> child_ends;
    std::vector<StreamPlan> streams;
    auto wire = [&](Stdio mode, int target, bool child_reads, UniqueFd& our_end) -> Status {
        switch (mode) {
            case Stdio::Inherit: return {};
            case Stdio::Null:
                if (int failure = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                                                   child_reads ? O_RDONLY : O_WRONLY, 0))
                    return error(os_error_text(failure));
                streams.push_back({target, -1, child_reads ? O_RDONLY : O_WRONLY});
                return {};
            case Stdio::Pipe: {
                auto pipe = TRY(make_pipe());
                UniqueFd& child_end = child_reads ? pipe.read_end : pipe.write_end;
                // dup2 clears close-on-exec on the target descriptor only.
                posix_spawn_file_actions_adddup2(&setup.actions, child_end.get(), target);
                streams.push_back({target, child_end.get(), 0});
                our_end = std::move(child_reads ? pipe.write_end : pipe.read_end);
                child_ends.push_back(std::move(child_end));
                return {};
            }
        }
        return {};
    };
    {
        // No other thread has the state yet; stdin_fd is still only ever used under its lock.
        MutexLock hold(state->stdin_lock);
        TRY(wire(options.stdin_mode, STDIN_FILENO, true, state->stdin_fd));
    }
    TRY(wire(options.stdout_mode, STDOUT_FILENO, false, state->stdout_fd));
    TRY(wire(options.stderr_mode, STDERR_FILENO, false, state->stderr_fd));

    // Its own process group (so the tree can be ended at once), every signal at its default
    // disposition and an empty signal mask: an ignored signal survives exec, and besides our own
    // SIGPIPE the program may have inherited others (SIGHUP under nohup, SIGINT from a launcher).
    sigset_t defaults, empty;
    sigfillset(&defaults);
    sigemptyset(&empty);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);

    std::vector<char*> argv;
    for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> env_texts;
    std::vector<char*> envp;
    char** env_pointer = environ;
    if (options.environment) {
        for (const auto& [name, value] : *options.environment) env_texts.push_back(name + "=" + value);
        for (auto& text : env_texts) envp.push_back(text.data());
        envp.push_back(nullptr);
        env_pointer = envp.data();
    }

    // posix_spawnp reports a program that cannot be executed (missing, not executable) as its
    // answer, because glibc waits for the exec before returning.
    pid_t pid = -1;
    if (options.end_with_parent) {
        pid = TRY(fork_child(options.argv[0], argv.data(), env_pointer, streams));
    } else {
        int failure =
            ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), env_pointer);
        if (failure != 0) return error(os_error_text(failure));
    }
    state->pid = pid;
    return ChildProcess(std::move(state));
}

Result<ChildOutput> ChildProcess::run(const ChildOptions& options) {
    auto child = TRY(start(options));
    child.close_stdin();
    return child.wait_with_output();
}

int ChildProcess::pid() const {
    return state_->pid;
}

Status ChildProcess::write_stdin(std::string_view bytes) {
    MutexLock guard(state_->stdin_lock);
    if (!state_->stdin_fd.valid()) return error(os_error_text(EBADF));
    return write_all(state_->stdin_fd.get(), bytes);
}

Status ChildProcess::write_line(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    return write_stdin(text);
}

void ChildProcess::close_stdin() {
    MutexLock guard(state_->stdin_lock);
    state_->stdin_fd.reset();
}

UniqueFd ChildProcess::take_stdout() {
    return std::move(state_->stdout_fd);
}
UniqueFd ChildProcess::take_stderr() {
    return std::move(state_->stderr_fd);
}

ChildOutput ChildProcess::wait_with_output() {
    ChildOutput output;
    UniqueFd out = take_stdout();
    UniqueFd err = take_stderr();
    char buffer[65536];
    // Both streams are read as they come: a child that fills one pipe while we wait on the other
    // would otherwise never end.
    while (out.valid() || err.valid()) {
        pollfd fds[2];
        nfds_t count = 0;
        UniqueFd* owners[2];
        std::string* sinks[2];
        if (out.valid()) {
            fds[count] = {out.get(), POLLIN, 0};
            owners[count] = &out;
            sinks[count++] = &output.out;
        }
        if (err.valid()) {
            fds[count] = {err.get(), POLLIN, 0};
            owners[count] = &err;
            sinks[count++] = &output.err;
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                keep_tail(*sinks[i], buffer, static_cast<std::size_t>(got), state_->max_captured_bytes);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                owners[i]->reset();
            }
        }
    }
    for (std::string* sink : {&output.out, &output.err})
        if (state_->max_captured_bytes > 0 && sink->size() > state_->max_captured_bytes)
            sink->erase(0, sink->size() - state_->max_captured_bytes);
    output.status = wait();
    return output;
}

ExitStatus ChildProcess::wait() {
    {
        MutexLock guard(state_->lock);
        if (state_->reaped) return state_->status;
    }
    // Wait without reaping, outside the lock, so kill_tree can still signal meanwhile; the zombie
    // keeps the process id (and group id) from being reused until it is reaped below.
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    MutexLock guard(state_->lock);
    if (!state_->reaped) {
        int raw = 0;
        pid_t done;
        do {
            done = ::waitpid(state_->pid, &raw, 0);
        } while (done < 0 && errno == EINTR);
        state_->reaped = true;
        if (done == state_->pid) state_->status = decode_wait_status(raw);
    }
    return state_->status;
}

std::optional<ExitStatus> ChildProcess::try_wait() {
    MutexLock guard(state_->lock);
    if (state_->reaped) return state_->status;
    int raw = 0;
    pid_t done = ::waitpid(state_->pid, &raw, WNOHANG);
    if (done == 0) return std::nullopt;
    state_->reaped = true;
    if (done == state_->pid) state_->status = decode_wait_status(raw);
    return state_->status;
}

void ChildProcess::kill_tree() {
    {
        MutexLock guard(state_->lock);
        if (state_->reaped) return;
        ::kill(-state_->pid, SIGKILL);
    }
    wait();
}

Status start_detached(const std::vector<std::string>& argv, DetachedErrors errors) {
    ignore_sigpipe_once();
    if (argv.empty() || argv[0].empty()) return error(os_error_text(ENOENT));
    SpawnSetup setup;
    for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (target == STDERR_FILENO && errors == DetachedErrors::Shared) continue;
        posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                         target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    // A session of its own: the end of this program (or of its terminal) does not reach it.
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (int failure = ::posix_spawn(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ))
        return error(os_error_text(failure));
    // Reaped when it ends before this program does; otherwise the system adopts it.
    std::thread([pid] {
        run_guarded("child reaper", [pid] {
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
        });
    }).detach();
    return {};
}

void reap_inherited_children() {
    int ignored = 0;
    // Every child there is now was the replaced program's: none of this one's has started.
    for (;;) {
        const pid_t ended = ::waitpid(-1, &ignored, WNOHANG);
        if (ended > 0 || (ended < 0 && errno == EINTR)) continue;
        break;
    }
    // At start this thread is the only one, and the replaced program's children are all its own.
    UniqueFd list(::open(("/proc/self/task/" + std::to_string(::gettid()) + "/children").c_str(),
                         O_RDONLY | O_CLOEXEC));
    if (!list.valid()) return;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(list.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const char* first = text.data() + at;
        const char* last = text.data() + end;
        at = end + 1;
        pid_t pid = 0;
        const auto parsed = std::from_chars(first, last, pid);
        if (parsed.ec != std::errc() || parsed.ptr != last || pid <= 0) continue;
        try {
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: that child stays a zombie once it ends, as before.
        }
    }
}

int own_process_id() {
    return static_cast<int>(::getpid());
}

std::vector<std::string> own_command_line() {
    std::vector<std::string> argv;
    UniqueFd fd(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return argv;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        argv.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

Status replace_process(const std::filesystem::path& program, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    if (args.empty()) args.push_back(const_cast<char*>(program.c_str()));
    args.push_back(nullptr);
    // An ignored signal stays ignored across exec; the new program starts with the default.
    auto previous = ::signal(SIGPIPE, SIG_DFL);
    ::execv(program.c_str(), args.data());
    std::string failure = last_os_error_text();
    ::signal(SIGPIPE, previous);
    return error(std::move(failure));
}

void exit_now(int status) {
    ::_exit(status);
}

}  // namespace tavrine::platform
