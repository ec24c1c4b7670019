/*
 * Runs the host as a child process wired to two pipes, writes newline-terminated JSON requests to
 * its standard input and reads its standard output line by line. read_line is the only reader:
 * each complete line is parsed, kept in order in lines_, and filed as an event in events_ or as an
 * answer keyed by id in answers_. answer and next_event each pull lines until what they want has
 * arrived, leaving the rest for later callers. finish closes the input, drains the output and
 * reaps the child, and the destructor relies on it.
 */
#include "support/host/dispatch_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tavrine::test {

DispatchClient::DispatchClient(std::vector<std::string> extra_args, std::vector<std::string> extra_env,
                               std::string program) {
    int in_pipe[2], out_pipe[2];
    // Both pipes are close-on-exec; dup2 in the child gives the copies at descriptors 0 and 1 no
    // such flag, so only these reach the host.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The extra entries replace inherited ones of the same name.
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env_strings = extra_env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // Matching is on the text before the first '=': an extra TAVRINE_LIVE_PORT=5 drops an
        // inherited TAVRINE_LIVE_PORT=10877, and the extra entries come first.
        for (const auto& extra : extra_env) replaced = replaced || name_of(extra) == name_of(entry);
        if (!replaced) env_strings.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{program.data()};
    for (auto& a : extra_args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; 127 then comes back from finish as the exit status.
        _exit(127);
    }
    // The parent closes its copies of the child's ends, so the host sees end of input once
    // to_host_ closes, and reads from from_host_ return zero once the host's output closes.
    close(in_pipe[0]);
    close(out_pipe[1]);
    to_host_ = in_pipe[1];
    from_host_ = out_pipe[0];
    // A write to a host that has exited then fails with an error, which send_line turns into an
    // exception, rather than ending the test process.
    signal(SIGPIPE, SIG_IGN);
}

DispatchClient::~DispatchClient() {
    // Only a host not yet reaped is finished; one that does not exit within five seconds of its
    // input closing is killed and reaped.
    if (!exit_status_) {
        if (finish(std::chrono::seconds(5)) < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (from_host_ >= 0) close(from_host_);
}

int DispatchClient::send(const std::string& command, const json& args) {
    // Ids start at 1 and rise per client, which is what keys answers_.
    int id = next_id_++;
    send_line(json{{"id", id}, {"cmd", command}, {"args", args}}.dump());
    return id;
}

std::vector<int> DispatchClient::send_together(const std::vector<std::pair<std::string, json>>& requests) {
    std::vector<int> ids;
    std::string lines;
    for (const auto& [command, args] : requests) {
        // Lines are joined with line feeds and send_line adds the last one: two requests go out in
        // one write as two complete lines.
        if (!ids.empty()) lines += "\n";
        ids.push_back(next_id_++);
        lines += json{{"id", ids.back()}, {"cmd", command}, {"args", args}}.dump();
    }
    send_line(lines);
    return ids;
}

void DispatchClient::send_line(const std::string& line) {
    const std::string bytes = line + "\n";
    // A write shorter than the whole line throws, the same as a failed one.
    if (::write(to_host_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("could not write to tavrine-dispatch");
}

bool DispatchClient::read_line(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Lines already buffered are served before reading more, so one read that brought several
        // lines yields them over several calls.
        auto newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            json value = json::parse(line);
            lines_.push_back(value);
            // A line with an "event" key counts as an event even if it also has an id; lines with
            // neither, or with a non-integer id, are kept only in lines_.
            if (value.contains("event"))
                events_.push_back(value);
            else if (value.contains("id") && value["id"].is_number_integer())
                answers_[value["id"].get<int>()] = value;
            return true;
        }
        // The time left is recomputed on each pass, so all the polls together never wait past the
        // deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{from_host_, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[65536];
        ssize_t n = ::read(from_host_, chunk, sizeof chunk);
        // Zero means the host's output has closed; like a timeout or a poll error it ends the wait
        // with false.
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

json DispatchClient::answer(int id, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Answers stay in answers_ after being returned, so asking for the same id again returns at
    // once without reading.
    while (!answers_.count(id)) {
        if (!read_line(deadline)) throw std::runtime_error("no answer for request " + std::to_string(id));
    }
    return answers_[id];
}

json DispatchClient::call(const std::string& command, const json& args, std::chrono::milliseconds timeout) {
    return answer(send(command, args), timeout);
}

std::optional<json> DispatchClient::next_event(const std::string& name, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Events read earlier are searched first, oldest first, and only the first match is
        // removed, so two events of one name come out in the order written.
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if ((*it)["event"] == name) {
                json payload = (*it)["payload"];
                events_.erase(it);
                return payload;
            }
        }
        if (!read_line(deadline)) return std::nullopt;
    }
}

int DispatchClient::finish(std::chrono::milliseconds timeout) {
    if (exit_status_) return *exit_status_;
    if (to_host_ >= 0) {
        // Closing the host's input is its signal to end.
        close(to_host_);
        to_host_ = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Drains everything the host writes until its output closes or the deadline passes, so the
    // final answers and events land in lines_, answers_ and events_.
    while (read_line(deadline)) {
    }
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A death by signal maps to 128 plus the signal number, as a shell reports it:
            // SIGKILL, 9, gives 137.
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return *exit_status_;
        }
        // Past the deadline exit_status_ stays empty and -1 is returned, which makes the
        // destructor kill the host.
        if (std::chrono::steady_clock::now() > deadline) return -1;
        usleep(10000);
    }
}

}  // namespace tavrine::test
