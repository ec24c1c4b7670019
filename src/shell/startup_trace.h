#pragma once
// The window's start-up trace, on only under TAVRINE_TRACE_STARTUP: one line per step on the error
// stream, "tavrine-trace: <step> @<ms>", the time in milliseconds since the Unix epoch, so that a
// benchmark can place each step beside its own clock and the page's (performance.timeOrigin is on
// the same scale). Writing a line is all it does; the caller decides whether the switch is on.

#include <chrono>
#include <string_view>

namespace tavrine::shell {

// `when` is the moment of the step, for one told after the fact (before the switch was read).
void trace_startup_step(std::string_view step,
                        std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace tavrine::shell
