// Counting audio files over a large sample tree, against `find DIR -type f | wc -l` on the same
// tree in the same run: warm (page cache full) and, where the machine allows dropping the page
// cache (root), cold.

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "studio/studio.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const int top_folders = bench_smoke() ? 2 : 40;
constexpr int sub_folders = 50;       // 40 x 50 = 2,000 folders
constexpr int files_per_folder = 50;  // 100,000 files
const int rounds = getenv("BENCH_ROUNDS") ? atoi(getenv("BENCH_ROUNDS")) : 7;

// Three of five files are audio, so the tree's 60,000 audio files stay below the cap and the
// whole tree is walked, as `find` walks it.
const char* extension_of(int i) {
    static const char* kinds[] = {".wav", ".aif", ".flac", ".txt", ".mp3"};
    return kinds[i % 5];
}

void make_tree(const fs::path& root) {
    for (int t = 0; t < top_folders; ++t)
        for (int s = 0; s < sub_folders; ++s) {
            fs::path folder = root / ("Pack " + std::to_string(t)) / ("Kit " + std::to_string(s));
            fs::create_directories(folder);
            for (int f = 0; f < files_per_folder; ++f)
                std::ofstream(folder / ("Sample " + std::to_string(f) + extension_of(f)));
        }
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Drops the page cache, dentries and inodes; false when the machine does not let us.
bool drop_caches() {
    ::sync();
    FILE* control = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!control) return false;
    bool done = std::fputs("3\n", control) >= 0;
    return std::fclose(control) == 0 && done;
}

double time_find(const fs::path& root, long& files) {
    std::string command = "find '" + root.string() + "' -type f | wc -l";
    auto start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe || std::fscanf(pipe, "%ld", &files) != 1) std::abort();
    ::pclose(pipe);
    return seconds_since(start);
}

double time_count(const fs::path& root, std::uint64_t& audio) {
    auto start = Clock::now();
    audio = tavrine::studio::count_audio_files(root);
    return seconds_since(start);
}

void measure(const char* label, const fs::path& root, bool cold) {
    std::vector<double> find_times, count_times;
    long files = 0;
    std::uint64_t audio = 0;
    for (int round = 0; round < rounds; ++round) {
        if (cold) drop_caches();
        find_times.push_back(time_find(root, files));
        if (cold) drop_caches();
        count_times.push_back(time_count(root, audio));
    }
    double f = median(find_times), c = median(count_times);
    std::printf(
        "%-5s find -type f | wc -l: %8.1f ms (%ld files)   count_audio: %8.1f ms (%llu audio)   ratio "
        "%.2fx (target <= 1.30x)\n",
        label, f * 1000, files, c * 1000, static_cast<unsigned long long>(audio), c / f);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path("build/bench/audio-tree");
    fs::remove_all(work);
    std::printf("Making %d files in %d folders under %s ...\n", top_folders * sub_folders * files_per_folder,
                top_folders * sub_folders, work.c_str());
    make_tree(work);
    std::printf("median of %d rounds\n", rounds);

    long files = 0;
    std::uint64_t audio = 0;
    time_find(work, files);  // fills the cache for the warm rounds
    time_count(work, audio);
    measure("warm", work, false);
    // A smoke run leaves the machine's page cache alone: other tests are running.
    if (!bench_smoke() && drop_caches())
        measure("cold", work, true);
    else
        std::printf("cold  not measured: the page cache cannot be dropped here (needs root)\n");

    fs::remove_all(work);
    return 0;
}
