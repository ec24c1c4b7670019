#pragma once
// How long the main thread is kept from its event loop: a high-priority timer due every `period`
// on the loop, and how late it runs. The longest lateness is the longest time anything held the
// main thread. For measurements only; nothing starts one unless asked.
//
// Thread-safety: made, read and destroyed on the main thread.

#include <chrono>
#include <memory>

namespace tavrine::platform {

class MainLoopWatch {
public:
    virtual ~MainLoopWatch() = default;
    // The longest lateness since the watch started or since the last call; then starts over.
    virtual std::chrono::microseconds take_longest() = 0;
};

// Starts watching the event loop of the main thread; call it there.
std::unique_ptr<MainLoopWatch> watch_main_loop(std::chrono::milliseconds period);

}  // namespace tavrine::platform
