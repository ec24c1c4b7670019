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

std::string_view page_of_call(std::string_view call) {
    const auto dash = call.rfind('-');
    return dash == std::string_view::npos ? call : call.substr(0, dash + 1);
}

std::vector<std::string> PageOutbox::take(std::string_view page) {
    MutexLock hold(mutex_);
    std::vector<std::string> taken;
    std::vector<std::string> others;
    for (std::size_t at = 0; at + 2 < waiting_.size(); at += 3) {
        const bool own = waiting_[at] != "answer" || page_of_call(waiting_[at + 1]) == page;
        auto& into = own ? taken : others;
        for (std::size_t part = at; part < at + 3; ++part) into.push_back(std::move(waiting_[part]));
    }
    // What stays still has its flush: the one posted when it came, or the one after the batch
    // on its way.
    waiting_ = std::move(others);
    return taken;
}

void PageOutbox::flush() {
    std::vector<std::string> batch;
    {
        MutexLock hold(mutex_);
        flush_posted_ = false;
        // What waits goes when the batch on its way has been handled.
        if (delivering_ || waiting_.empty()) return;
        batch.swap(waiting_);
        delivering_ = true;
    }
    deliver_(batch, [this] { handled(); });
}

void PageOutbox::handled() {
    {
        MutexLock hold(mutex_);
        delivering_ = false;
        if (waiting_.empty() || std::exchange(flush_posted_, true)) return;
    }
    post_([this] { flush(); });
}

}  // namespace tavrine::shell
