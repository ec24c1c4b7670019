#include "shell/page_outbox.h"

#include <utility>

namespace tavrine::shell {

PageOutbox::PageOutbox(Post post, Deliver deliver) : post_(std::move(post)), deliver_(std::move(deliver)) {}

void PageOutbox::event(std::string name, std::string payload_json) {
    add("event", std::move(name), std::move(payload_json));
}

void PageOutbox::answer(std::string call, std::string answer_json) {
    add("answer", std::move(call), std::move(answer_json));
}

void PageOutbox::add(const char* kind, std::string key, std::string text) {
    bool first = false;
    {
        MutexLock hold(mutex_);
        waiting_.emplace_back(kind);
        waiting_.push_back(std::move(key));
        waiting_.push_back(std::move(text));
        first = !std::exchange(flush_posted_, true);
    }
    // One flush per batch: whatever arrives before it runs rides along.
    if (first) post_([this] { flush(); });
}

std::vector<std::string> PageOutbox::take() {
    MutexLock hold(mutex_);
    return std::exchange(waiting_, {});
}

void PageOutbox::flush() {
    std::vector<std::string> batch;
    {
        MutexLock hold(mutex_);
        batch.swap(waiting_);
        flush_posted_ = false;
    }
    if (!batch.empty()) deliver_(batch);
}

}  // namespace tavrine::shell
