// What an oversized page message costs the window's main thread before it is refused, the way the
// window read it before (the whole value written out as UTF-8 or JSON text, then measured) against
// the way it reads it now (its length looked at first), on the same JavaScript values in one run:
// the calls channel's text and a message object carrying the same text, at 16.1 and 64 MiB, and
// for reference a text just within 16 MiB and one of two-byte characters whose length cannot tell.
// Wall and thread processor time, median of BENCH_ROUNDS (default 5).
//
//   build/bench/page_message_bench

#include <glib.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/webview/page_message_text.h"
#include "platform/thread.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t bound = 16 * 1024 * 1024;
const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 5;

struct Cost {
    double wall_ms;
    double cpu_ms;
};

Cost median_cost(const std::function<void()>& work) {
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int round = 0; round < rounds; ++round) {
        const auto cpu_before = tavrine::platform::thread_cpu_time();
        const auto started = Clock::now();
        work();
        walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        cpus.push_back(
            std::chrono::duration<double, std::milli>(tavrine::platform::thread_cpu_time() - cpu_before)
                .count());
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

JSCValue* evaluate(JSCContext* context, const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
    if (!value || jsc_context_get_exception(context)) {
        std::fprintf(stderr, "the script failed: %s\n", script.c_str());
        std::exit(1);
    }
    return value;
}

// The way the window read a calls text before: all of it into UTF-8, then its size compared.
bool read_whole_then_measure(JSCValue* text) {
    GBytes* bytes = jsc_value_to_string_as_bytes(text);
    const bool over = g_bytes_get_size(bytes) > bound;
    g_bytes_unref(bytes);
    return over;
}

// The way the window read a message object before: all of it written as JSON, then measured.
bool write_whole_then_measure(JSCValue* message) {
    char* text = jsc_value_to_json(message, 0);
    const bool over = text && std::strlen(text) > bound;
    g_free(text);
    return over;
}

struct Sample {
    const char* name;
    std::string text_script;  // a JavaScript expression giving the text
};

}  // namespace

int main() {
    JSCContext* context = jsc_context_new();
    const std::vector<Sample> samples = {
        {"16.1 MiB of ASCII", "'a'.repeat(Math.floor(16.1 * 1024 * 1024))"},
        {"64 MiB of ASCII", "'a'.repeat(64 * 1024 * 1024)"},
        {"16 MiB - 1 KiB of ASCII (within)", "'a'.repeat(16 * 1024 * 1024 - 1024)"},
        {"8 Mi two-byte characters (16 MiB + 2 B)", "'\\u00e9'.repeat(8 * 1024 * 1024 + 1)"},
    };
    std::printf("%d rounds, medians; before = read whole then measured, after = as the window reads now\n",
                rounds);
    std::printf("%-42s %-9s %12s %12s %12s %12s %s\n", "message", "channel", "before wall", "before cpu",
                "after wall", "after cpu", "refused before/after");
    for (const Sample& sample : samples) {
        JSCValue* text = evaluate(context, sample.text_script);
        jsc_context_set_value(context, "sample", text);
        JSCValue* message =
            evaluate(context, "({kind: 'invoke', name: 'chat_send', args: {message: sample}})");

        bool refused_before = false;
        bool refused_after = false;
        const Cost text_before = median_cost([&] { refused_before = read_whole_then_measure(text); });
        const Cost text_after = median_cost([&] {
            const auto read = tavrine::platform::read_page_message_text(text, bound);
            refused_after = read.oversized || (read.text && read.text->size() > bound);
        });
        std::printf("%-42s %-9s %9.1f ms %9.1f ms %9.1f ms %9.1f ms %s/%s\n", sample.name, "calls",
                    text_before.wall_ms, text_before.cpu_ms, text_after.wall_ms, text_after.cpu_ms,
                    refused_before ? "yes" : "no", refused_after ? "yes" : "no");

        const Cost object_before = median_cost([&] { refused_before = write_whole_then_measure(message); });
        const Cost object_after = median_cost([&] {
            refused_after = tavrine::platform::json_text_surely_longer(message, bound) ||
                            write_whole_then_measure(message);
        });
        std::printf("%-42s %-9s %9.1f ms %9.1f ms %9.1f ms %9.1f ms %s/%s\n", sample.name, "object",
                    object_before.wall_ms, object_before.cpu_ms, object_after.wall_ms, object_after.cpu_ms,
                    refused_before ? "yes" : "no", refused_after ? "yes" : "no");
        g_object_unref(message);
        g_object_unref(text);
    }
    g_object_unref(context);
    return 0;
}
