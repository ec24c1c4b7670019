// The update's download against a server whose body never ends: the updater's way (each piece
// written to the ".part" file as it arrives) next to the way it was before (the body collected in
// memory), both with the bound the program gives itself (UpdateSettings::max_package_bytes).
// Wall time and peak memory, each measured in a fresh child process, median of BENCH_ROUNDS.
//
//   build/bench/update_download_bench [work-folder]   (default: a temporary folder; removed at the end)

#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "maintenance/maintenance.h"
#include "platform/file_stream.h"
#include "platform/http_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const int rounds = getenv("BENCH_ROUNDS") ? atoi(getenv("BENCH_ROUNDS")) : 5;

// Answers every connection with a 200 and a body of zeros that ends only when the reader goes.
int serve_endless_body() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        perror("listen");
        exit(1);
    }
    std::thread([listener] {
        const std::string block(1 << 20, '\0');
        for (;;) {
            int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0) continue;
            std::thread([peer, &block] {
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
                    if (got <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(got));
                }
                const std::string head =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nConnection: close\r\n\r\n";
                bool open = ::send(peer, head.data(), head.size(), MSG_NOSIGNAL) > 0;
                while (open) open = ::send(peer, block.data(), block.size(), MSG_NOSIGNAL) > 0;
                ::close(peer);
            }).detach();
        }
    }).detach();
    return ntohs(address.sin_port);
}

struct Figure {
    double seconds;
    long peak_kib;
};

// Runs `download` in a fresh child and measures it there.
template <typename Download>
Figure measure(Download download) {
    const auto start = Clock::now();
    pid_t child = fork();
    if (child == 0) _exit(download() ? 0 : 1);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fprintf(stderr, "a download did not end as expected\n");
    return {seconds, usage.ru_maxrss};
}

Figure median(std::vector<Figure> figures) {
    std::sort(figures.begin(), figures.end(), [](auto& a, auto& b) { return a.seconds < b.seconds; });
    Figure middle = figures[figures.size() / 2];
    std::sort(figures.begin(), figures.end(), [](auto& a, auto& b) { return a.peak_kib < b.peak_kib; });
    middle.peak_kib = figures[figures.size() / 2].peak_kib;
    return middle;
}

}  // namespace

int main(int argc, char** argv) {
    const bool own_folder = argc < 2;
    const fs::path work =
        own_folder ? fs::temp_directory_path() / ("update-download-bench-" + std::to_string(getpid()))
                   : fs::path(argv[1]);
    fs::create_directories(work);
    const std::string url = "http://127.0.0.1:" + std::to_string(serve_endless_body()) + "/package.tar.gz";
    const tavrine::maintenance::UpdateSettings settings;
    tavrine::platform::HttpOptions options = settings.http;
    const std::uint64_t bound = bench_smoke() ? 8 * 1024 * 1024 : settings.max_package_bytes;
    options.max_body_bytes = bound;

    // Both end the same way: the bound is reached and the transfer fails.
    auto streamed = [&] {
        const fs::path part = work / "package.part";
        fs::remove(part);
        auto file = tavrine::platform::FileWriter::create(part);
        if (!file.ok()) return false;
        tavrine::platform::HttpOptions streaming = options;
        streaming.body_sink = [&file](std::string_view piece) { return file.value().write(piece); };
        auto response = tavrine::platform::http_send({"GET", url, {}, ""}, streaming);
        return !response.ok() && fs::file_size(part) <= bound;
    };
    auto in_memory = [&] {
        auto response = tavrine::platform::http_send({"GET", url, {}, ""}, options);
        return !response.ok();
    };

    std::vector<Figure> streamed_figures, memory_figures;
    for (int round = 0; round < rounds; ++round) {
        streamed_figures.push_back(measure(streamed));
        memory_figures.push_back(measure(in_memory));
    }
    const Figure ours = median(streamed_figures), before = median(memory_figures);
    printf("endless body, bound %zu MiB, median of %d rounds\n", static_cast<std::size_t>(bound >> 20),
           rounds);
    printf("  streamed to the .part file: %.2f s, peak RSS %.1f MiB\n", ours.seconds, ours.peak_kib / 1024.0);
    printf("  collected in memory:        %.2f s, peak RSS %.1f MiB\n", before.seconds,
           before.peak_kib / 1024.0);
    if (own_folder) fs::remove_all(work);
    return 0;
}
