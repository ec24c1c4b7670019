/*
 * Keeps two records of the longest bridge message: one for the current phase and one for the whole
 * run. note replaces the phase's record only with a longer one and lifts it into the run's.
 * take_phase takes the loop watch's longest lateness, folds it into the run's maximum, formats one
 * JSON line and clears the phase record. whole_run takes from the watch once more, so lateness
 * since the last phase still counts.
 */
#include "shell/stall_report.h"

#include <algorithm>

#include "core/json_text.h"

namespace tavrine::shell {

namespace {

// Short enough to see a single held frame (16 ms) several times over.
constexpr std::chrono::milliseconds watch_period{2};

// "list_chats", "window.title": what one call of a bridge message asked for.
std::string call_name(const json& call) {
    if (!call.is_object()) return "unreadable message";
    // "name" is tried before "op", so a call carrying both is reported by its name.
    for (const char* key : {"name", "op"}) {
        auto found = call.find(key);
        if (found != call.end() && found->is_string()) return found->get<std::string>();
    }
    return "message without a name";
}

// What a bridge message asked for: its call's name, or for the calls of one task the first
// ones' names and how many more ("list_chats + app.version + 198 more").
std::string message_name(const std::string& text) {
    auto message = parse_json_text(text);
    if (!message) return "unreadable message";
    if (!message->is_array()) return call_name(*message);
    // Example: an array of 200 calls names the first two and adds " + 198 more"; an empty array
    // falls through to the no-name text.
    constexpr std::size_t named = 2;
    std::string name;
    for (std::size_t at = 0; at < message->size() && at < named; ++at)
        name += (at ? " + " : "") + call_name((*message)[at]);
    if (message->size() > named) name += " + " + std::to_string(message->size() - named) + " more";
    return name.empty() ? "message without a name" : name;
}

double milliseconds(std::chrono::microseconds span) {
    // Example: 2500 microseconds becomes 2.5.
    return static_cast<double>(span.count()) / 1000.0;
}

}  // namespace

std::unique_ptr<StallReport> StallReport::start_watching() {
    return std::unique_ptr<StallReport>(new StallReport(platform::watch_main_loop(watch_period)));
}

StallReport::StallReport(std::unique_ptr<platform::MainLoopWatch> watch) : watch_(std::move(watch)) {}

void StallReport::Longest::keep(const Longest& other) {
    if (other.spent > spent) *this = other;
}

void StallReport::note(const std::string& message_text, Duration spent, std::chrono::microseconds cpu) {
    // Equal or shorter times are dropped, so of equally long messages the first one in the phase
    // is named.
    if (spent <= phase_message_.spent) return;
    phase_message_ = {message_name(message_text), spent, cpu};
    run_message_.keep(phase_message_);
}

std::string StallReport::take_phase(const std::string& phase) {
    const auto loop = watch_->take_longest();
    // The phase's lateness feeds run_loop_ before the line is built, so whole_run still sees it.
    run_loop_ = std::max(run_loop_, loop);
    std::string text = line(phase, loop, phase_message_);
    phase_message_ = {};
    return text;
}

std::string StallReport::whole_run() {
    run_loop_ = std::max(run_loop_, watch_->take_longest());
    return line("run", run_loop_, run_message_);
}

std::string StallReport::line(const std::string& phase, std::chrono::microseconds loop,
                              const Longest& message) {
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(message.spent);
    return json{{"phase", phase},
                {"loop_ms", milliseconds(loop)},
                {"message", message.message},
                {"message_ms", milliseconds(spent)},
                {"message_cpu_ms", milliseconds(message.cpu)}}
        .dump();
}

}  // namespace tavrine::shell
