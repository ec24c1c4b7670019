#include "shell/output_queue.h"

#include <unistd.h>

#include <cerrno>

namespace tavrine::shell {

OutputQueue::OutputQueue(int fd) : fd_(fd), writer_([this] { writer_loop(); }) {}

OutputQueue::~OutputQueue() {
    {
        std::lock_guard hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

void OutputQueue::push(std::string line) {
    line += '\n';
    {
        std::lock_guard hold(mutex_);
        lines_.push_back(std::move(line));
    }
    wake_.notify_one();
}

void OutputQueue::flush() {
    std::unique_lock hold(mutex_);
    drained_.wait(hold, [this] { return lines_.empty() && !writing_; });
}

void OutputQueue::writer_loop() {
    std::unique_lock hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || !lines_.empty(); });
        if (lines_.empty()) return;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        writing_ = true;
        hold.unlock();
        size_t written = 0;
        while (written < line.size()) {
            ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the reader is gone; the line is dropped
            written += static_cast<size_t>(n);
        }
        hold.lock();
        writing_ = false;
        if (lines_.empty()) drained_.notify_all();
    }
}

}  // namespace tavrine::shell
