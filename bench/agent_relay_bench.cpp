// How fast the agent's output reaches the page: a burst of streamed "text" lines through the
// output reader, counted at the emitter. The emitter here only counts, so this measures the
// reader's own cost (line splitting, UTF-8 check, JSON parse) per line.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "assistant/agent_relay.h"

namespace {

class CountingEmitter : public tavrine::EventEmitter {
public:
    void emit(const std::string&, const nlohmann::json&) override { count.fetch_add(1); }
    std::atomic<size_t> count{0};
};

}  // namespace

int main(int argc, char** argv) {
    const size_t lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    int fds[2];
    if (::pipe(fds) != 0) return 1;

    std::string burst;
    for (size_t i = 0; i < lines; ++i)
        burst += R"({"delta":"a streamed piece of the answer, line )" + std::to_string(i) +
                 R"(","type":"text"})"
                 "\n";
    burst += "{\"type\":\"done\"}\n";

    CountingEmitter events;
    auto busy = std::make_shared<std::atomic<bool>>(true);
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(1);
    tavrine::assistant::OutputRelay relay{events, busy, generation,
                                          std::make_shared<tavrine::assistant::LastStderr>(), 1};

    auto started = std::chrono::steady_clock::now();
    std::thread writer([&] {
        size_t at = 0;
        while (at < burst.size()) {
            ssize_t put = ::write(fds[1], burst.data() + at, burst.size() - at);
            if (put <= 0) break;
            at += static_cast<size_t>(put);
        }
        ::close(fds[1]);
    });
    tavrine::assistant::read_agent_stdout(std::move(relay), tavrine::platform::UniqueFd(fds[0]));
    writer.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf("%zu lines (%zu bytes): %zu events in %.3f s, %.0f events/s; busy cleared: %s\n", lines + 1,
                burst.size(), events.count.load(), seconds, events.count.load() / seconds,
                busy->load() ? "no" : "yes");
    return events.count.load() == lines + 2 && !busy->load() ? 0 : 1;
}
