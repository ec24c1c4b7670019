#pragma once
// Deep links ("tavrine-studio://auth-callback#…"): the URL a start was given, a second start's
// URL handed to the running window, and the page's "deep-link" events. The URLs carry tokens:
// they are never written to the log.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/json_fwd.h"
#include "core/thread_safety.h"

namespace tavrine::shell {

// The URL of a command line that counts as a deep link: exactly one argument after the program's
// path, an absolute URL whose scheme (compared in lower case) is one of `schemes`. The answer
// carries the scheme in lower case.
std::optional<std::string> deep_link_of_command_line(const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& schemes);

// The command line a restart starts the program with: this run's, without the deep links in it.
// A link is used once; started again with it, the program would act on it again unasked (reopen a
// password link's view with its spent token). Every argument whose text starts with one of
// `schemes` and a colon (the scheme in any case) is dropped; the program's path and every other
// argument are kept in order.
std::vector<std::string> restart_command_line(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& schemes);

// The URL in its normal form, as the URL parser writes it: the scheme in lower case, and blanks,
// quotes, angle brackets and bytes outside ASCII of the path, query and fragment percent-encoded.
// Nothing when it is not an absolute URL, or when it holds a control character, ends in a blank, or
// has a blank in its host or opaque path (no link carries one there).
std::optional<std::string> normalised_url(const std::string& text);

// Keeps the current URL list and tells its listeners of new URLs ("deep-link://new-url").
// Thread-safety: every member may be called from any thread.
class DeepLinkService {
public:
    using Listener = std::function<void(const json& urls)>;

    void set_current(std::vector<std::string> urls);
    // Nothing until a start or second start carried a deep link.
    std::optional<std::vector<std::string>> current() const;
    void listen(Listener listener);
    // Raises the internal event with its array of URLs.
    void raise_new_urls(const std::vector<std::string>& urls);

private:
    mutable Mutex lock_;
    std::optional<std::vector<std::string>> current_ GUARDED_BY(lock_);
    std::vector<Listener> listeners_ GUARDED_BY(lock_);
};

// Emits "deep-link" for each URL of the internal event's payload, in order; a payload that is not
// an array of URLs is dropped whole.
void forward_deep_links(const json& payload, EventEmitter& events);

}  // namespace tavrine::shell
