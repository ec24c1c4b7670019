#pragma once
// The window's main-thread stall report, for the benchmark (bench/main_thread_bench.sh). With
// TAVRINE_STALL_WATCH set when the program starts, the window measures how long its main thread
// is held: the event loop's longest lateness (platform/main_loop_watch.h), and the longest time
// the main thread spent on one page message or on handing one answer back, with that message's
// command and the processor time it used (on a loaded machine the clock also counts preemption). The probe
// script asks for a phase's figures with {"stall": "<phase>"}; the whole run's go to the error output when
// the program ends.
//
// Thread-safety: main thread only.

#include <chrono>
#include <memory>
#include <string>

#include "platform/main_loop_watch.h"

namespace tavrine::shell {

class StallReport {
public:
    using Duration = std::chrono::steady_clock::duration;

    // Starts watching the main loop; the window does so only with the stall watch switch.
    static std::unique_ptr<StallReport> start_watching();

    // The main thread spent `spent` (`cpu` of it on the processor) on one bridge message; its
    // command is read from the text.
    void note(const std::string& message_text, Duration spent, std::chrono::microseconds cpu);
    // One JSON line of the phase's figures since the last phase: {"phase", "loop_ms", "message",
    // "message_ms", "message_cpu_ms"}. Then starts over.
    std::string take_phase(const std::string& phase);
    // The same line for the whole run so far.
    std::string whole_run();

private:
    struct Longest {
        std::string message;
        Duration spent{};
        std::chrono::microseconds cpu{};
        void keep(const Longest& other);
    };

    explicit StallReport(std::unique_ptr<platform::MainLoopWatch> watch);
    static std::string line(const std::string& phase, std::chrono::microseconds loop, const Longest& message);

    std::unique_ptr<platform::MainLoopWatch> watch_;
    Longest phase_message_, run_message_;
    std::chrono::microseconds run_loop_{};
};

}  // namespace tavrine::shell
