#pragma once
// What the native side sends the page, events and command answers alike, gathered so that all
// that is ready in one turn of the main loop reaches the page in one script call, in the order it
// was produced. Each call into the web view costs a message to the web process and a task there;
// two hundred answers at once would otherwise be two hundred of each.
//
// A batch is a flat list of triples, read by the bridge script's receiver:
//   "event",  the event's name,   its payload as JSON text
//   "answer", the call's number,  the answer as JSON text ({"ok": ...} or {"error": ...})
//
// A message of the page may take what is waiting as its reply instead (take()): the answers its
// calls made at once and every event made before them then reach the page with it, still in the
// order they were made, and the posted flush finds only what came later.
//
// A reply goes to the page load that sent the message, which may no longer be the one shown: a
// page that has just been reloaded can still send a message after the new page's first. So a
// reply takes only the answers under its own page's numbers; answers to another page's calls
// keep waiting, for the next batch, which goes to the page shown. A call's number starts with a
// part the page draws at random when it loads (see page_of_call).
//
// One batch at a time is on its way: the next waits until the page has taken the one before in.
// A busy page (a frame laying out a long answer) would otherwise find the many calls sent meanwhile
// queued in its process and run them back to back in one long task; held here, they go as one.
// The page's bridge script hands a batch's events to their listeners a few milliseconds a task,
// and a batch that comes before it is through queues behind, in order.
//
// Thread-safety: event(), answer() and take() may be called from any thread; the batch is handed
// to `deliver` on the thread that runs what `post` schedules (the main thread).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/thread_safety.h"

namespace tavrine::shell {

// The part of a call's number that names the page load that made it: all up to and including its
// last '-' (the whole number when it has none).
std::string_view page_of_call(std::string_view call);

class PageOutbox {
public:
    // Runs work on a later turn of the main loop.
    using Post = std::function<void(std::function<void()>)>;
    // Hands one batch to the page in one call, and runs the given step exactly once, on the main
    // thread, when the page has handled it or the call failed.
    using Deliver = std::function<void(const std::vector<std::string>&, std::function<void()>)>;

    // `post` and `deliver` must outlive the outbox; the outbox must outlive every flush it has
    // posted and every delivery still on its way.
    PageOutbox(Post post, Deliver deliver);
    PageOutbox(const PageOutbox&) = delete;
    PageOutbox& operator=(const PageOutbox&) = delete;

    void event(std::string name, std::string payload_json);
    void answer(std::string call, std::string answer_json);
    // What waits now for the page whose calls' numbers start with `page` (page_of_call): every
    // event and the answers under its numbers, in the order they were made, for a caller that
    // hands them to the page itself; they are then no longer waiting.
    std::vector<std::string> take(std::string_view page);

private:
    void add(const char* kind, std::string key, std::string text);
    void flush();
    void handled();

    const Post post_;
    const Deliver deliver_;
    Mutex mutex_;
    std::vector<std::string> waiting_ GUARDED_BY(mutex_);
    bool flush_posted_ GUARDED_BY(mutex_) = false;
    bool delivering_ GUARDED_BY(mutex_) = false;
};

}  // namespace tavrine::shell
