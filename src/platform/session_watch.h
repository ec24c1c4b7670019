#pragma once
// The end of the desktop session the program runs in: its connection to the session's message
// bus closes when the session goes, and a program left running after it holds its data, its
// agent and its web processes for nobody.
//
// Thread-safety: start and drop the watch on the main thread, after the toolkit has started.

#include <functional>
#include <memory>

namespace tavrine::platform {

class SessionWatch {
public:
    virtual ~SessionWatch() = default;
};

// Calls `ended` once, on the main thread, when the program's connection to the session bus
// closes. The connection is opened without waiting for it; where there is no session bus, nothing
// is watched and `ended` is never called. The bus's closing no longer ends the process by a
// signal: `ended` decides how it ends.
std::unique_ptr<SessionWatch> watch_desktop_session(std::function<void()> ended);

}  // namespace tavrine::platform
