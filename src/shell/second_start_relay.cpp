/*
 * Later starts wait in a queue until window_ready supplies the post and show functions;
 * hand_to_window then posts each one to the main loop and keeps only a weak handle on its reply.
 * program_ended answers everything still queued or posted with ending. Every member takes lock_.
 */
#include "shell/second_start_relay.h"

#include <algorithm>

namespace tavrine::shell {

void SecondStartRelay::arrive(platform::SecondStart start,
                              std::shared_ptr<platform::SecondStartReply> reply) {
    MutexLock hold(lock_);
    // Once the loop has ended, nothing posted would run, so the start is answered at once.
    if (ended_) return reply->ending();
    if (!window_) {
        waiting_.push_back({std::move(start), std::move(reply)});
        return;
    }
    hand_to_window({std::move(start), std::move(reply)});
}

void SecondStartRelay::window_ready(Window window) {
    MutexLock hold(lock_);
    window_ = std::make_unique<Window>(std::move(window));
    for (auto& waiting : waiting_) hand_to_window(std::move(waiting));
    waiting_.clear();
}

void SecondStartRelay::program_ended() {
    MutexLock hold(lock_);
    ended_ = true;
    for (auto& waiting : waiting_) waiting.reply->ending();
    waiting_.clear();
    // A start shown before the loop ended has its answer already: only the first word counts.
    for (const auto& posted : posted_)
        if (auto reply = posted.lock()) reply->ending();
    posted_.clear();
}

void SecondStartRelay::hand_to_window(Waiting waiting) {
    // Dropping expired replies first keeps posted_ from growing with every start over a long run.
    std::erase_if(posted_, [](const auto& posted) { return posted.expired(); });
    posted_.push_back(waiting.reply);
    window_->post([show = window_->show, waiting = std::move(waiting)] {
        if (show(waiting.start))
            waiting.reply->taken();
        else
            waiting.reply->ending();
    });
}

}  // namespace tavrine::shell
