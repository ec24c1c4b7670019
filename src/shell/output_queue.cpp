/*
 * Writes queued lines to one descriptor on a writer thread, so push only appends under the mutex
 * and wakes the writer. The writer drops the lock while writing, and writing_ keeps flush waiting
 * until that line is out. The destructor sets stopping_, and the loop ends only once the queue is
 * empty.
 */
#include "shell/output_queue.h"

#include "core/thread_guard.h"
#include "platform/descriptor.h"

namespace tavrine::shell {

OutputQueue::OutputQueue(int fd)
    : fd_(fd), writer_([this] { run_guarded("output writer", [this] { writer_loop(); }); }) {}

OutputQueue::~OutputQueue() {
    {
        MutexLock hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

void OutputQueue::push(std::string line) {
    line += '\n';
    {
        MutexLock hold(mutex_);
        lines_.push_back(std::move(line));
    }
    wake_.notify_one();
}

void OutputQueue::flush() {
    MutexLock hold(mutex_);
    drained_.wait(hold, [this]() REQUIRES(mutex_) { return lines_.empty() && !writing_; });
}

void OutputQueue::writer_loop() {
    MutexLock hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this]() REQUIRES(mutex_) { return stopping_ || !lines_.empty(); });
        if (lines_.empty()) return;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        writing_ = true;
        hold.unlock();
        (void)platform::write_all(fd_, line);  // a reader that is gone drops the line
        hold.lock();
        writing_ = false;
        if (lines_.empty()) drained_.notify_all();
    }
}

}  // namespace tavrine::shell
