#pragma once
// Where later starts of the program meet its window. A start can arrive before the window exists;
// it waits here until it does. A start is told it was taken only once the main thread has shown
// it, and told the program is ending once the window has begun to close or the main loop has
// ended: a start is never left with a program that cannot show it.
//
// Thread-safety: every member may be called from any thread.

#include <functional>
#include <memory>
#include <vector>

#include "core/thread_safety.h"
#include "platform/single_instance.h"

namespace tavrine::shell {

class SecondStartRelay {
public:
    // How the relay reaches the window.
    struct Window {
        // Runs work on the main loop; work posted as the loop ends may never run.
        std::function<void(std::function<void()>)> post;
        // On the main thread: shows a start (its link handed on, the window raised); false, and
        // nothing shown, once the program has begun to end.
        std::function<bool(const platform::SecondStart&)> show;
    };

    // A later start, from the listener's thread of its caller.
    void arrive(platform::SecondStart start, std::shared_ptr<platform::SecondStartReply> reply);
    // The window is open: the starts that waited for it, and every later one, go to it.
    void window_ready(Window window);
    // The main loop has ended: nothing posted to it runs any more. Every start still waiting, or
    // posted and not yet shown, hears that the program is ending.
    void program_ended();

private:
    struct Waiting {
        platform::SecondStart start;
        std::shared_ptr<platform::SecondStartReply> reply;
    };
    void hand_to_window(Waiting waiting) REQUIRES(lock_);

    Mutex lock_;
    std::unique_ptr<Window> window_ GUARDED_BY(lock_);
    std::vector<Waiting> waiting_ GUARDED_BY(lock_);
    // The replies of starts posted to the main loop. A reply whose caller has heard its answer
    // and gone, and whose posted work has run, has expired.
    std::vector<std::weak_ptr<platform::SecondStartReply>> posted_ GUARDED_BY(lock_);
    bool ended_ GUARDED_BY(lock_) = false;
};

}  // namespace tavrine::shell
