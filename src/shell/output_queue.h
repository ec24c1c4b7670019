#pragma once
// Lines of text written to one descriptor by a thread of their own, in the order they were
// queued. Queuing never blocks on the reader of the descriptor.

#include <deque>
#include <string>
#include <thread>

#include "core/thread_safety.h"

namespace tavrine::shell {

class OutputQueue {
public:
    explicit OutputQueue(int fd);
    ~OutputQueue();  // writes what is queued, then ends the writer
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    void push(std::string line);  // a line feed is added
    // Waits until everything queued so far has been written.
    void flush();

private:
    void writer_loop();

    const int fd_;
    Mutex mutex_;
    ConditionVariable wake_;
    ConditionVariable drained_;
    std::deque<std::string> lines_ GUARDED_BY(mutex_);
    bool writing_ GUARDED_BY(mutex_) = false;
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::thread writer_;
};

}  // namespace tavrine::shell
