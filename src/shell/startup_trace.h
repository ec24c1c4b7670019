#pragma once
// The window's start-up trace, on only under TAVRINE_TRACE_STARTUP: one line per step on the error
// stream, "tavrine-trace: <step> @<ms>", the time in milliseconds since the Unix epoch, so that a
// benchmark can place each step beside its own clock and the page's (performance.timeOrigin is on
// the same scale). Writing a line is all it does; the caller decides whether the switch is on.

#include <string_view>

namespace tavrine::shell {

void trace_startup_step(std::string_view step);

}  // namespace tavrine::shell
