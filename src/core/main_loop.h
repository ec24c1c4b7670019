#pragma once
// A queue of work that one thread runs in order: the headless host's stand-in for the window's
// event loop. Thread-safety: post may be called from any thread; run belongs to one thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tavrine {

class MainLoop {
public:
    void post(std::function<void()> work);
    // Runs posted work until quit is called; work posted before quit still runs.
    void run();
    void quit();

private:
    std::mutex mutex_;  // guards queue_ and quitting_
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool quitting_ = false;
};

}  // namespace tavrine
