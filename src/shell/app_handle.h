#pragma once
// What the shell hands to command bodies and background work: the window "main", events to the
// page, the system's URL opener and the process's exit. The window program and the headless host
// each provide one.
//
// Thread-safety: every member may be called from any thread; implementations move toolkit work
// to the main thread themselves.

#include <filesystem>
#include <string>

#include "core/events.h"
#include "core/result.h"

namespace tavrine::shell {

// The one window, "main".
class Window {
public:
    virtual ~Window() = default;
    virtual Status set_always_on_top(bool on) = 0;
    // "dark" or "light"; any other mode follows the system.
    virtual Status set_appearance(const std::string& mode) = 0;
    // A second start brings the window back: restore, show, focus (each failure ignored).
    virtual void restore_show_focus() = 0;
};

class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual EventEmitter& events() = 0;
    virtual Window& main_window() = 0;
    // Opens an address with the system's default handler; never blocks for the handler's life.
    virtual Status open_url(const std::string& url) = 0;
    // Ends the program with this status once the exit work has run.
    virtual void exit(int status) = 0;
    // Closes the page for good, without ending the program, and returns once nothing of it
    // writes any more: the web view ended as for any close (the page's process, then the web
    // data's own process, which stores what the page wrote last). Without a window there is
    // nothing to close. For the removal from the
    // computer, which deletes the page's website data afterwards; never from the main thread.
    virtual void close_page() = 0;
    // Runs the exit work and replaces this process with `program` (the installed update),
    // started with this run's arguments, once the window has ended as for an exit. Answers an
    // error when `program` is not there; a replacement that fails later ends the program.
    virtual Status restart(const std::filesystem::path& program) = 0;
};

}  // namespace tavrine::shell
