// Start-up and idle memory of the real window next to a minimal GTK 3 + WebKitGTK 4.1 program
// (baseline.c), in alternating runs under one Xvfb with a private D-Bus session and keyring, each
// with a fresh home and with a reused one (started once before the rounds). The minimal program
// runs twice a round: on the web painter the program chooses for itself on this machine (the like
// for like comparison) and on WebKit's default one. For each run: the time from the spawn to the
// page's first bridge message, to the page's booted mark and to two frames after it, and the
// summed proportional memory (Pss) of the UI, web and network processes after BENCH_IDLE_S
// (default 10) seconds idle, with their private memory and the web process's anonymous memory.
// Prints medians of BENCH_ROUNDS (default 5) rounds and the median of each round's own ratio, and
// the medians of the steps of the start-up trace; BENCH_TRACE_RUNS=1 prints each run's steps too.
//
//   startup_bench [program [baseline]]   (defaults: the build's tavrine-studio and startup_baseline)
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/web_painting.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int rounds = getenv("BENCH_ROUNDS") ? atoi(getenv("BENCH_ROUNDS")) : 5;
const int idle_seconds = getenv("BENCH_IDLE_S") ? atoi(getenv("BENCH_IDLE_S")) : 10;
constexpr auto start_deadline = std::chrono::seconds(90);

struct Program {
    std::string name;
    std::string path;
    std::vector<std::string> extra_env;    // NAME=value
    std::vector<std::string> dropped_env;  // NAME= prefixes left out of the bench's environment
    std::string first_message_line;        // a line holding this marks the first page message
    std::string booted_line;               // ... and this the booted mark
    std::string painted_line;              // ... and this two frames after it
};

struct Memory {
    double ui = 0, web = 0, network = 0;  // MB of Pss
    // MB of memory no other process maps: unlike Pss, it does not move with what else runs on the
    // machine and shares the same libraries.
    double private_total = 0;
    // MB of the web process's anonymous memory: its heaps (the page's script, its styles and
    // layers, the painter's buffers), without the libraries it maps, which are alike for every
    // page; the private figure also counts a library's pages while no other process maps it.
    double web_anonymous = 0;
    int processes = 0;
    double total() const { return ui + web + network; }
};

struct Run {
    bool ok = false;
    std::string failure;
    double first_ms = 0, booted_ms = 0, painted_ms = 0;
    Memory memory;
    // The steps of the start-up trace (the program's TAVRINE_TRACE_STARTUP lines, the minimal
    // program's STARTUP_TRACE ones, and the page's own timing the probe tells at booted), each
    // the first time it was told, in ms since the spawn.
    std::map<std::string, double> steps;
};

double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Takes the steps a line of output tells: "tavrine-trace: <step> @<ms since the epoch>", or the
// probe's PROBE {"marks": {"<step>": <ms since the epoch>, ...}}.
void note_steps(const std::string& line, double spawn_epoch_ms, std::map<std::string, double>& steps) {
    static const std::string trace = "tavrine-trace: ", marks = "PROBE {\"marks\":{";
    if (auto at = line.find(trace); at != std::string::npos) {
        auto when = line.rfind(" @");
        if (when == std::string::npos || when < at + trace.size()) return;
        steps.emplace(line.substr(at + trace.size(), when - at - trace.size()),
                      atof(line.c_str() + when + 2) - spawn_epoch_ms);
        return;
    }
    if (line.rfind(marks, 0) != 0) return;
    for (size_t at = marks.size(); at < line.size();) {
        auto open = line.find('"', at);
        auto close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos || close + 2 > line.size()) return;
        steps.emplace(line.substr(open + 1, close - open - 1),
                      atof(line.c_str() + close + 2) - spawn_epoch_ms);
        at = line.find(',', close);
        if (at == std::string::npos) return;
    }
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every process below `root`, found through the parent links of /proc.
std::vector<pid_t> descendants(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            pid_t pid = atoi(entry->d_name);
            if (pid <= 0) continue;
            std::string stat = read_text(fs::path("/proc") / entry->d_name / "stat");
            auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            fields >> state >> parent;
            children[parent].push_back(pid);
        }
        closedir(proc);
    }
    std::vector<pid_t> found, pending{root};
    while (!pending.empty()) {
        pid_t next = pending.back();
        pending.pop_back();
        for (pid_t child : children[next]) {
            found.push_back(child);
            pending.push_back(child);
        }
    }
    return found;
}

struct ProcessMemory {
    double pss = 0, private_bytes = 0, anonymous = 0;  // MB
};

ProcessMemory memory_of(pid_t pid) {
    ProcessMemory memory;
    std::istringstream rollup(read_text(fs::path("/proc") / std::to_string(pid) / "smaps_rollup"));
    for (std::string line; std::getline(rollup, line);) {
        auto field = [&](const char* name) {
            return line.rfind(name, 0) == 0 ? std::stod(line.substr(strlen(name))) / 1024.0 : 0;
        };
        memory.pss += field("Pss:");
        memory.private_bytes += field("Private_Clean:") + field("Private_Dirty:");
        memory.anonymous += field("Anonymous:");
    }
    return memory;
}

std::string process_name(pid_t pid) {
    std::string name = read_text(fs::path("/proc") / std::to_string(pid) / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

Memory measure_memory(pid_t ui) {
    Memory memory;
    auto count = [&](pid_t pid, double& pss) {
        ProcessMemory measured = memory_of(pid);
        pss += measured.pss;
        memory.private_total += measured.private_bytes;
        ++memory.processes;
        return measured;
    };
    count(ui, memory.ui);
    for (pid_t pid : descendants(ui)) {
        std::string name = process_name(pid);  // the kernel keeps 15 characters of it
        if (name.rfind("WebKitWebProces", 0) == 0)
            memory.web_anonymous += count(pid, memory.web).anonymous;
        else if (name.rfind("WebKitNetworkPr", 0) == 0)
            count(pid, memory.network);
    }
    return memory;
}

// Ends everything a run started and reaps it; the bench is the subreaper of its runs, so the web
// processes come back to it whatever became of their parents.
void end_run(pid_t child) {
    kill(-child, SIGTERM);
    for (pid_t pid : descendants(getpid())) kill(pid, SIGTERM);
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        auto left = descendants(getpid());
        if (left.empty()) return;
        if (Clock::now() > give_up)
            for (pid_t pid : left) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Run run_once(const Program& program, const fs::path& home, int live_port) {
    std::vector<std::string> env_text;
    auto set_per_run = [](std::string_view text) {
        for (const char* name : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
                                 "XDG_STATE_HOME=", "TAVRINE_"})
            if (text.rfind(name, 0) == 0) return true;
        return false;
    };
    auto dropped = [&](std::string_view text) {
        for (const auto& name : program.dropped_env)
            if (text.rfind(name, 0) == 0) return true;
        return false;
    };
    for (char** entry = environ; *entry; ++entry)
        if (!set_per_run(*entry) && !dropped(*entry)) env_text.emplace_back(*entry);
    env_text.push_back("HOME=" + home.string());
    env_text.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    env_text.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env_text.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env_text.push_back("XDG_STATE_HOME=" + (home / ".local/state").string());
    env_text.push_back("TAVRINE_LIVE_PORT=" + std::to_string(live_port));
    for (const auto& extra : program.extra_env) env_text.push_back(extra);
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.path.c_str()), nullptr};

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {false, "no pipe"};
    const auto start = Clock::now();
    const double spawn_epoch_ms = epoch_ms();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        return {false, "fork failed"};
    }

    Run run;
    std::optional<Clock::time_point> idle_until;
    std::string pending, tail;
    for (;;) {
        auto now = Clock::now();
        if (idle_until && now >= *idle_until) break;
        if (!idle_until && now - start > start_deadline) {
            run.failure = "no booted mark within " + std::to_string(start_deadline.count()) + " s";
            break;
        }
        pollfd wait{out[0], POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) continue;
        char chunk[4096];
        ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got <= 0) {
            run.failure = "the program ended early";
            break;
        }
        pending.append(chunk, static_cast<size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            tail += line + "\n";
            if (tail.size() > 2000) tail.erase(0, tail.size() - 2000);
            note_steps(line, spawn_epoch_ms, run.steps);
            if (run.first_ms == 0 && line.find(program.first_message_line) != std::string::npos)
                run.first_ms = ms_since(start);
            if (run.painted_ms == 0 && line.find(program.painted_line) != std::string::npos)
                run.painted_ms = ms_since(start);
            if (!idle_until && line.find(program.booted_line) != std::string::npos) {
                run.booted_ms = ms_since(start);
                idle_until = Clock::now() + std::chrono::seconds(idle_seconds);
            }
        }
    }
    if (idle_until && run.failure.empty()) {
        run.memory = measure_memory(child);
        run.ok = run.first_ms > 0;
        if (!run.ok) run.failure = "booted without a first message";
    }
    end_run(child);
    close(out[0]);
    if (!run.ok) run.failure += "; last output:\n" + tail;
    return run;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double median_of(const std::vector<Run>& runs, double (*field)(const Run&)) {
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(field(run));
    return median(values);
}

struct Row {
    const char* label;
    const char* unit;
    double (*value)(const Run&);
};

const Row rows_printed[] = {
    {"first page message", "ms", [](const Run& r) { return r.first_ms; }},
    {"booted", "ms", [](const Run& r) { return r.booted_ms; }},
    {"two frames after booted", "ms", [](const Run& r) { return r.painted_ms; }},
    {"idle Pss, 3 processes", "MB", [](const Run& r) { return r.memory.total(); }},
    {"  Pss of the UI process", "MB", [](const Run& r) { return r.memory.ui; }},
    {"  Pss of the web process", "MB", [](const Run& r) { return r.memory.web; }},
    {"  Pss of the network one", "MB", [](const Run& r) { return r.memory.network; }},
    {"idle private, 3 processes", "MB", [](const Run& r) { return r.memory.private_total; }},
    {"  anonymous, web process", "MB", [](const Run& r) { return r.memory.web_anonymous; }},
};

// The ratio is the median of each round's own ratio: the runs of a round come one after the
// other, so a change of the machine's load between rounds moves all sides alike.
double median_ratio(const std::vector<Run>& base, const std::vector<Run>& ours, double (*field)(const Run&)) {
    std::vector<double> ratios;
    for (size_t i = 0; i < base.size() && i < ours.size(); ++i)
        if (field(base[i]) > 0) ratios.push_back(field(ours[i]) / field(base[i]));
    return median(ratios);
}

struct Side {
    const std::vector<Run>* same_painter;
    const std::vector<Run>* default_painter;
    const std::vector<Run>* ours;
};

// The medians of the steps told in at least half the runs, in the order of their medians.
void print_steps(const char* who, const std::vector<Run>& runs) {
    std::map<std::string, std::vector<double>> told;
    for (const auto& run : runs)
        for (const auto& [step, ms] : run.steps) told[step].push_back(ms);
    std::vector<std::pair<double, std::string>> order;
    for (const auto& [step, times] : told)
        if (times.size() * 2 >= runs.size()) order.emplace_back(median(times), step);
    std::sort(order.begin(), order.end());
    printf("  %s\n", who);
    for (const auto& [ms, step] : order) printf("    %9.1f ms  %s\n", ms, step.c_str());
}

void print_mode(const char* mode, const Side& side) {
    printf("%s home\n", mode);
    for (const Row& row : rows_printed)
        printf("  %-26s %9.1f %-3s %9.1f %-3s %9.1f %-3s %7.2fx %7.2fx\n", row.label,
               median_of(*side.same_painter, row.value), row.unit,
               median_of(*side.default_painter, row.value), row.unit, median_of(*side.ours, row.value),
               row.unit, median_ratio(*side.same_painter, *side.ours, row.value),
               median_ratio(*side.default_painter, *side.ours, row.value));
}

// A loopback port bound but never listening, held for the whole bench: the program finds no Live.
int refusing_port() {
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::string load_line() {
    std::string load = read_text("/proc/loadavg");
    std::istringstream fields(load);
    std::string one, five, fifteen;
    fields >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
    // The runs need a display, a session bus and an unlocked keyring of their own: the bench starts
    // itself again inside them.
    if (!getenv("STARTUP_BENCH_SESSION")) {
        setenv("STARTUP_BENCH_SESSION", "1", 1);
        std::vector<const char*> outer{TAVRINE_WITH_KEYRING, "xvfb-run", "-a", "-s",
                                       "-screen 0 1280x1024x24"};
        std::string self = fs::read_symlink("/proc/self/exe").string();
        outer.push_back(self.c_str());
        for (int i = 1; i < argc; ++i) outer.push_back(argv[i]);
        outer.push_back(nullptr);
        execvp(outer[0], const_cast<char* const*>(outer.data()));
        perror("startup_bench: cannot start the session");
        return 2;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const fs::path work = fs::temp_directory_path() / ("startup-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path probe = fs::path(TAVRINE_BENCH_SOURCE) / "booted_probe.js";
    const int live_port = refusing_port();

    const Program ours{"tavrine-studio",
                       argc > 1 ? argv[1] : TAVRINE_PROGRAM,
                       {"TAVRINE_TRACE_STARTUP=1", "TAVRINE_TEST_PROBE=" + probe.string()},
                       {},
                       "tavrine-trace: first page message",
                       "PROBE \"booted\"",
                       "PROBE \"painted\""};
    // The bench's own environment takes the painter the program would choose here, so the
    // minimal program's like for like run inherits it; its other run leaves the choice out.
    tavrine::platform::choose_web_painting();
    const char* painter_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
    const char* chosen = getenv(painter_variable);
    const std::string painter = chosen ? std::string(painter_variable) + "=" + chosen : "WebKit's default";
    const std::string baseline_path = argc > 2 ? argv[2] : TAVRINE_BASELINE;
    const Program same{"baseline-same", baseline_path, {"STARTUP_TRACE=1"}, {}, "first-message",
                       "booted",        "painted"};
    const Program plain{"baseline-default",
                        baseline_path,
                        {"STARTUP_TRACE=1"},
                        {std::string(painter_variable) + "="},
                        "first-message",
                        "booted",
                        "painted"};

    int fresh_count = 0;
    auto fresh_home = [&] { return work / ("fresh-" + std::to_string(++fresh_count)); };
    auto reused_home = [&](const Program& program) { return work / ("reused-" + program.name); };

    printf("start-up bench: %d rounds, %d s idle, load %s\n", rounds, idle_seconds, load_line().c_str());
    printf("the program's painter here: %s%s\n", painter.c_str(),
           chosen ? "" : " (both minimal runs paint alike on this machine)");
    fflush(stdout);
    bool failed = false;
    auto timed = [&](const Program& program, const fs::path& home) {
        Run run = run_once(program, home, live_port);
        if (!run.ok) {
            fprintf(stderr, "%s failed: %s\n", program.name.c_str(), run.failure.c_str());
            failed = true;
        } else if (run.memory.processes != 3) {
            fprintf(stderr, "%s: %d of the 3 processes found\n", program.name.c_str(), run.memory.processes);
        }
        if (getenv("BENCH_TRACE_RUNS")) {
            std::vector<std::pair<double, std::string>> order;
            for (const auto& [step, ms] : run.steps) order.emplace_back(ms, step);
            std::sort(order.begin(), order.end());
            printf("%s, %s:\n", program.name.c_str(), home.filename().c_str());
            for (const auto& [ms, step] : order) printf("  %9.1f ms  %s\n", ms, step.c_str());
        }
        return run;
    };
    const Program* programs[] = {&same, &plain, &ours};
    // The reused homes are made by one start each before the rounds.
    for (const Program* program : programs) timed(*program, reused_home(*program));

    std::vector<Run> fresh[3], reused[3];
    for (int round = 0; round < rounds && !failed; ++round) {
        // Turning the order round by round keeps a drift of the machine's load off one side.
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (turn + round) % 3;
            fresh[which].push_back(timed(*programs[which], fresh_home()));
            reused[which].push_back(timed(*programs[which], reused_home(*programs[which])));
        }
        printf("round %d of %d done (load %s)\n", round + 1, rounds, load_line().c_str());
        fflush(stdout);
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    if (failed) return 1;

    printf(
        "\nmedians of %d rounds; the minimal program on the program's painter (same) and on WebKit's "
        "default;\n"
        "the ratios are the medians of the rounds' own, the program over each\n",
        rounds);
    printf("  %-26s %13s %13s %13s %8s %8s\n", "", "minimal same", "min. default", "tavrine", "/same",
           "/default");
    print_mode("fresh", {&fresh[0], &fresh[1], &fresh[2]});
    print_mode("reused", {&reused[0], &reused[1], &reused[2]});
    printf("\nwhere the time went: the start-up trace's steps, medians in ms since the spawn\n");
    printf("fresh home\n");
    print_steps("minimal program, same painter", fresh[0]);
    print_steps("tavrine-studio", fresh[2]);
    printf("reused home\n");
    print_steps("minimal program, same painter", reused[0]);
    print_steps("tavrine-studio", reused[2]);
    printf("load after the runs: %s\n", load_line().c_str());
    return 0;
}
