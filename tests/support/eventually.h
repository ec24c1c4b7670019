#pragma once
// Waiting on a condition in a test, never for a fixed time.

#include <chrono>
#include <functional>

namespace tavrine::test {

// How long a test waits for what must happen. A condition that holds ends the wait at once, so
// the limit costs nothing on a pass; it is long because a machine busy with other work (a loaded
// CI runner, a sanitizer build beside the suite) can take seconds to start a child process.
inline constexpr std::chrono::milliseconds condition_limit = std::chrono::seconds(30);

// Checks the condition every few milliseconds until it holds or the time is up; answers whether
// it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = condition_limit);

}  // namespace tavrine::test
