#pragma once
// The one window with its web view, as the shell needs it. The page is served from a custom
// scheme origin by the shell's own handler; messages come only from the page's top frame at that
// origin; navigation away from the origin is cancelled and handed to the shell.
//
// Thread-safety: everything here belongs to the main thread, except post() and post_when_idle(),
// which any thread may call to run work there.
//
// The test probe (a script of the tests' own beside the page, its channel and window pictures) is
// built only with TAVRINE_TEST_SEAMS; the shipped program has none of it.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace tavrine::platform {

// The window itself: its title, sizes and the ground it shows before the page draws. The
// program's configuration ("window" of config/app.json) gives each; a value it leaves out is
// the one here.
struct WindowSettings {
    std::string title;
    int width = 460;
    int height = 860;
    int min_width = 320;
    int min_height = 420;
    unsigned char background[4] = {10, 10, 10, 255};  // RGBA
};

struct WebViewOptions {
    WindowSettings window;
    std::string icon_png;                // the window's icon, PNG bytes (scaled to 32 pixels)
    std::string scheme = "tavrine-app";  // the page's origin is scheme://localhost
    std::string host = "localhost";
    // Put into the top frame at document start, own origin only. Every "@TAVRINE_FRAME_TOKEN@" in
    // it becomes a secret of this window: the script sends it as the "frame" field of each bridge
    // message, and a message without it did not come from the page's own top frame.
    std::string user_script;
    std::string data_folder;  // website data (local storage) kept across starts
    // The longest message the delegate reads, as UTF-8 JSON text, and the sentence that refuses a
    // longer one. A message whose size alone shows it is longer is refused here, before it is
    // read; one that may be within reaches the delegate, which checks the exact size. 0: no bound.
    std::size_t max_message_bytes = 0;
    std::string oversized_message_text;
    // When set, told the steps of the page's first load as they happen ("load started",
    // "load committed", "load finished") and the window's first drawn frame ("first frame"), for
    // a start-up trace, and the steps of the web view's end with their times; the main thread
    // calls it.
    std::function<void(std::string_view step)> trace_load;
#ifdef TAVRINE_TEST_SEAMS
    // Test seam: a script run after the page, with its own channel back to the delegate.
    std::string test_probe_script;
    // Test seam: when set, the window's first frames (as the display shows them, the window's own
    // ground included) are written there as start-N.png, and those after resize_for_test() as
    // resize-N.png.
    std::string test_frames_folder;
#endif
};

struct WebResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual WebResponse serve(const std::string& path) = 0;
    // A message of the page's bridge that waits for its reply, its "frame" field taken off;
    // `own_top_frame` is true only when it carried the window's secret and the view shows the
    // page's origin. `reply` must be called exactly once, on the main thread.
    virtual void on_message(const std::string& json_text, bool own_top_frame,
                            std::function<void(std::string)> reply) = 0;
    // A message on the bridge's call channel: the JSON text of the calls the page made in one
    // task, each with the number its answer goes under; `own_top_frame` as for on_message(). Each
    // call is answered exactly once, in a deliver_to_page() batch or in the batch returned here,
    // which goes back as the message's reply: the events and answers ready by now, as
    // deliver_to_page() takes them. What was delivered before still reaches the page first: the
    // web view sends its replies and script calls to the page's process in the order they are
    // made, and the page takes them in that order. An error refuses the whole message with its
    // sentence.
    virtual Result<std::vector<std::string>> on_calls(const std::string& calls_text, bool own_top_frame) = 0;
    // A navigation or new window away from the page's origin, which was cancelled.
    virtual void on_external_navigation(const std::string& url) = 0;
#ifdef TAVRINE_TEST_SEAMS
    // Test seam: a message of the test probe script. `reply` must be called exactly once, on the
    // main thread, with JSON text: the script's postMessage() resolves to that text, so it can
    // wait for what it asked to be done.
    virtual void on_test_probe_message(const std::string& json_text,
                                       std::function<void(std::string)> reply) = 0;
#endif
    // The window has begun to close (or the web view to end): it has left the screen and goes
    // once the page's current task is over. Nothing more is shown in it; on_closed() follows.
    virtual void on_closing() = 0;
    // The window was closed; the shell decides how the program ends.
    virtual void on_closed() = 0;
};

class WebViewApp {
public:
    virtual ~WebViewApp() = default;

    // Starts the toolkit. Fails with the toolkit's own text when there is no display.
    static Result<std::unique_ptr<WebViewApp>> create();

    virtual Status open_window(const WebViewOptions& options, WebViewDelegate& delegate) = 0;
    virtual void run() = 0;
    // Ends the main loop once the web view has ended (end_web_view()); the delegate's on_closed()
    // follows the window's close as for any close.
    virtual void quit() = 0;
    // Ends the web view so that what the page wrote last is kept, whatever ends the program next
    // (the exit, a restart, the removal): an open window leaves the screen at once and closes;
    // the page's current task ends, then the page's process and then the web data's own process,
    // which store what the page wrote as they end. `ended` runs once on the main thread when they
    // are gone (or a generous limit passed; at once when the end is already over); after it,
    // nothing of the web view writes to the data folder. The main loop keeps running meanwhile.
    virtual void end_web_view(std::function<void()> ended) = 0;
    virtual void post(std::function<void()> work) = 0;
    // As post(), but the work waits until the main loop has nothing more urgent: the page's
    // messages already waiting are handled first, so what answers them can go out together.
    virtual void post_when_idle(std::function<void()> work) = 0;
    virtual bool on_main_thread() const = 0;

    // Calls the bridge's receiver once with the whole batch: triples of "event", name, payload as
    // JSON text, or "answer", call, answer as JSON text ({"ok": ...} or {"error": ...}).
    // `handled` runs exactly once, on the main thread, when the page's receiver has returned or
    // the call could not be made (no page, a page that went away); possibly before this returns.
    virtual void deliver_to_page(const std::vector<std::string>& batch, std::function<void()> handled) = 0;

    virtual Status set_always_on_top(bool on) = 0;
    virtual Status set_dark_appearance(std::optional<bool> dark) = 0;  // nothing: follow the system
    virtual void restore_show_focus() = 0;
    virtual Status start_dragging() = 0;
    virtual Status toggle_maximize() = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_always_on_top() const = 0;
    virtual std::string title() const = 0;
    // Opens the system's folder chooser; answers the chosen folder, or nothing when cancelled.
    virtual void choose_folder(const std::string& title,
                               std::function<void(std::optional<std::string>)> done) = 0;
#ifdef TAVRINE_TEST_SEAMS
    // Test seam: writes the web view's picture as PNG.
    virtual void save_test_screenshot(const std::string& path, std::function<void(Status)> done) = 0;
    // Test seam: resizes the window as a person would. `shown` runs once, on the main thread:
    // with true once a frame at the new size has been written to the frames folder; with false
    // when the frames kept ran out before one, or at once when no frames are kept.
    virtual void resize_for_test(int width, int height, std::function<void(bool shown)> shown) = 0;
#endif
    virtual void close_window() = 0;
};

}  // namespace tavrine::platform
