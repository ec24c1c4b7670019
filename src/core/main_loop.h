#pragma once
// A queue of work that one thread runs in order: the headless host's stand-in for the window's
// event loop. Thread-safety: post may be called from any thread; run belongs to one thread.

#include <deque>
#include <functional>

#include "core/thread_safety.h"

namespace tavrine {

class MainLoop {
public:
    void post(std::function<void()> work);
    // Runs posted work until quit is called; work posted before quit still runs.
    void run();
    void quit();

private:
    Mutex mutex_;
    ConditionVariable wake_;
    std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
    bool quitting_ GUARDED_BY(mutex_) = false;
};

}  // namespace tavrine
