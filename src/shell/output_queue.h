#pragma once
// Lines of text written to one descriptor by a thread of their own, in the order they were
// queued. Queuing never blocks on the reader of the descriptor.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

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
    std::mutex mutex_;  // guards lines_, writing_, stopping_
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::string> lines_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace tavrine::shell
