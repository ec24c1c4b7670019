// build_report with a 1 GB Live log, against `tail -n 6000` of the same file in the same run:
// wall time and peak memory, each measured in a fresh child process, median of BENCH_ROUNDS.
//
//   build/bench/report_bench [work-folder]   (default: a temporary folder; removed at the end)

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "maintenance/report_diagnostics.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const int rounds = getenv("BENCH_ROUNDS") ? atoi(getenv("BENCH_ROUNDS")) : 5;
const long long log_bytes = getenv("BENCH_LOG_MB") ? atoll(getenv("BENCH_LOG_MB")) << 20 : 1LL << 30;

// Live's log as it grows over weeks: mostly the Remote Script's chatter, now and then a line a
// report keeps.
void write_live_log(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::string block;
    for (long long written = 0, line = 0; written < log_bytes; ++line) {
        block.clear();
        for (int i = 0; i < 1000; ++i, ++line) {
            if (line % 40 == 0)
                block += "2024-05-02T10:00:00.000: info: RemoteScriptError: Tavrine: step " +
                         std::to_string(line) + " failed in /home/producer/Music\r\n";
            else
                block +=
                    "2024-05-02T10:00:00.000: info: Python: INFO:tavrine:Received command get_session_info " +
                    std::to_string(line) + "\r\n";
        }
        out << block;
        written += static_cast<long long>(block.size());
    }
}

struct Run {
    double seconds;
    long peak_kib;
};

// Runs `work` in a child process and answers its wall time and peak resident memory.
Run in_child(const std::function<void()>& work) {
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss};
}

Run median(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    Run middle = runs[runs.size() / 2];
    for (const Run& r : runs) middle.peak_kib = std::max(middle.peak_kib, r.peak_kib);
    return middle;
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/tavrine-report-bench-XXXXXX";
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path(mkdtemp(pattern));
    // The folders of a run whose home is the work folder and whose LOCALAPPDATA is work/local.
    tavrine::Folders folders;
    folders.home = work;
    folders.data = work / "data";
    folders.log_file = work / "local/Tavrine Studio/logs/tavrine.log";
    const tavrine::storage::DataFolder data(folders);
    const fs::path log = work / "Library/Preferences/Ableton/Live 12.0/Log.txt";
    printf("writing a %lld MB Live log in %s ...\n", log_bytes >> 20, work.c_str());
    write_live_log(log);
    fflush(stdout);  // the children must not print it again

    std::vector<Run> report_runs, tail_runs;
    size_t kept = 0;
    for (int round = 0; round < rounds; ++round) {
        report_runs.push_back(in_child([&] {
            const auto report = tavrine::maintenance::build_report(
                "0.1.1", folders.home, tavrine::storage::AppLog(folders), data, std::nullopt,
                {{"connected", false}}, {{"setup", "ready"}});
            if (report["live_log"].is_null()) _exit(1);
        }));
        tail_runs.push_back(in_child([&] {
            if (!freopen("/dev/null", "w", stdout)) _exit(1);
            execlp("tail", "tail", "-n", "6000", log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }));
    }
    {
        const auto report = tavrine::maintenance::build_report(
            "0.1.1", folders.home, tavrine::storage::AppLog(folders), data, std::nullopt, {}, {});
        const std::string lines = report["live_log"]["lines"];
        kept = lines.empty() ? 0 : static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')) + 1;
    }

    const Run r = median(report_runs), t = median(tail_runs);
    printf("build_report (Live log %lld MB, %zu lines kept): %8.1f ms, peak %6ld KiB\n", log_bytes >> 20,
           kept, r.seconds * 1000, r.peak_kib);
    printf("tail -n 6000 of the same file:                  %8.1f ms, peak %6ld KiB\n", t.seconds * 1000,
           t.peak_kib);
    printf("median of %d rounds each, warm page cache\n", rounds);
    if (argc <= 1) fs::remove_all(work);
    return kept == tavrine::maintenance::live_log_lines_kept ? 0 : 1;
}
