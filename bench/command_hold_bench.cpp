// What the page commands that left the main thread cost there: each body timed as the main
// thread ran it before, with 1,000 saved chats (bench/main_thread_data.py) and the system keyring.
// list_chats is timed with the whole parse of every file it used and with the reader of the
// three fields it answers, side by side.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account/account.h"
#include "assistant/history.h"
#include "core/folders.h"
#include "core/json_text.h"
#include "storage/data_folder.h"
#include "storage/json_file.h"
#include "studio/studio.h"

namespace fs = std::filesystem;
using namespace tavrine;
using Clock = std::chrono::steady_clock;

namespace {

const int rounds = getenv("BENCH_ROUNDS") ? atoi(getenv("BENCH_ROUNDS")) : 9;

double median_ms(const std::function<void()>& work) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double once_ms(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The folders the program resolves from this process's environment: the studio's files lie in the
// data folder of the home that HOME names.
Folders environment_folders() {
    return resolve_folders(
        [](const char* name) {
            const char* value = getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        "bench");
}

// The listing as it was: every file parsed whole, then its three fields taken.
size_t list_chats_whole_parse(const storage::DataFolder& data) {
    size_t listed = 0;
    for (const auto& entry : fs::directory_iterator(data.root() / "chats")) {
        auto record = data.read(entry.path(), platform::FinalLink::Refuse);
        if (!record) continue;
        json summary{{"id", field_or_null(*record, "id")},
                     {"started_at", field_or_null(*record, "started_at")},
                     {"title", field_or_null(*record, "title")}};
        listed += summary.size() > 0;
    }
    return listed;
}

}  // namespace

int main() {
    // The folders the program would use with this environment, as it starts.
    const Folders folders = environment_folders();
    const storage::DataFolder data(folders);
    if (!fs::exists(data.root() / "chats")) {
        std::fprintf(stderr,
                     "no chats under %s: run with HOME set to a home that "
                     "bench/main_thread_data.py filled\n",
                     data.root().c_str());
        return 1;
    }
    // Warm: the page cache holds the files, as on a second opening of the history.
    size_t listed = list_chats_whole_parse(data);
    if (assistant::list_chats(data).size() != listed) return 1;

    std::printf("page command bodies that held the main thread, median of %d (warm)\n", rounds);
    std::printf("  list_chats, whole parse of %zu chats   %7.1f ms\n", listed,
                median_ms([&] { list_chats_whole_parse(data); }));
    std::printf("  list_chats, three fields read          %7.1f ms\n",
                median_ms([&] { assistant::list_chats(data); }));
    std::printf("  load_studio                            %7.1f ms\n", median_ms([&] {
                    studio::load_studio({.folders = {folders.home, folders.cache_root}, .data = data});
                }));
    std::printf("  save_chat (40 messages, fsynced)       %7.1f ms\n", median_ms([&] {
                    json messages = json::array();
                    for (int i = 0; i < 40; ++i)
                        messages.push_back({{"role", "user"}, {"text", std::string(460, 'x')}});
                    (void)assistant::save_chat(data, "bench", "Bench", "2024-01-01T00:00:00.000Z", messages);
                }));
    (void)assistant::delete_chat(data, "bench");
    std::printf("  save_profile (fsynced)                 %7.1f ms\n", median_ms([&] {
                    (void)studio::save_profile(json{{"name", "bench"}}, data);
                }));

    // The keyring: the first lookup of a process opens its session with the Secret Service.
    auto account = account::make_program_account(account::built_in_backend_settings());
    const double first = once_ms([&] { account->has_account(); });
    std::printf("  has_account, first lookup              %7.1f ms\n", first);
    std::printf("  has_account, later lookups             %7.1f ms\n",
                median_ms([&] { account->has_account(); }));
    return 0;
}
