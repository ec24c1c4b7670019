#pragma once
// The window "main" on Linux: GTK 3 with a WebKitGTK 4.1 web view. Every GTK and WebKit call of
// the program lives in this folder and runs on the main thread. The class is one; its facilities
// each have a file of their own beside webview_gtk.cpp, which opens the window:
//   scheme_handler_gtk.cpp  the page's files, served from the program's scheme
//   page_messages_gtk.cpp   the page's bridge messages, read only when they can be within bound
//   window_close_gtk.cpp    the close, which keeps what the page wrote last, and the web view's end
//   test_probe_gtk.cpp      the tests' probe, pictures and resizes (test builds only)

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/webview/glib_support.h"
#include "platform/linux/webview/page_message_text.h"
#include "platform/linux/webview/web_processes.h"
#include "platform/webview.h"

namespace tavrine::platform {

class GtkWebViewApp : public WebViewApp {
public:
    GtkWebViewApp();

    Status open_window(const WebViewOptions& options, WebViewDelegate& delegate) override;
    void run() override { gtk_main(); }
    // The web view ends first, so the page's last writes are kept; then the main loop.
    void quit() override {
        end_web_view([] { gtk_main_quit(); });
    }
    void end_web_view(std::function<void()> ended) override;

    void post(std::function<void()> work) override { post_at(G_PRIORITY_DEFAULT, std::move(work)); }
    // WebKit hands the page's messages to the main loop below the default priority; work at the
    // idle priority runs after those already waiting.
    void post_when_idle(std::function<void()> work) override {
        post_at(G_PRIORITY_DEFAULT_IDLE, std::move(work));
    }

    bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

    void deliver_to_page(const std::vector<std::string>& batch, std::function<void()> handled) override;

    Status set_always_on_top(bool on) override;
    Status set_dark_appearance(std::optional<bool> dark) override;
    void restore_show_focus() override;
    Status start_dragging() override;
    Status toggle_maximize() override;
    bool is_maximized() const override { return window_ && gtk_window_is_maximized(window_); }
    bool is_always_on_top() const override { return always_on_top_; }
    std::string title() const override {
        const char* text = window_ ? gtk_window_get_title(window_) : nullptr;
        return text ? text : "";
    }
    void choose_folder(const std::string& title,
                       std::function<void(std::optional<std::string>)> done) override;

#ifdef TAVRINE_TEST_SEAMS
    void save_test_screenshot(const std::string& path, std::function<void(Status)> done) override;
    void resize_for_test(int width, int height, std::function<void(bool)> shown) override;
    static constexpr int frames_kept = 6;
#endif

    void close_window() override;

private:
    // --- Opening (webview_gtk.cpp), the steps of open_window in their order.
    // The top-level window: title, sizes, icon and the ground it shows before the page.
    void create_window(const WebViewOptions& options);
    // The web context on the program's data folder, serving the program's scheme.
    GRef<WebKitWebContext> create_web_context(const WebViewOptions& options);
    // The page's channels to the native side and the scripts put into it before it runs.
    GRef<WebKitUserContentManager> create_content_manager(const WebViewOptions& options);
    // The web view in the window, with its handlers, loading the page.
    void create_view(const WebViewOptions& options, WebKitWebContext* context,
                     WebKitUserContentManager* content);
    // Shows the window and starts watching its frames where asked.
    void show_window(const WebViewOptions& options);
    // The theme's light window ground would show before the page's first frame and in the new
    // area of every enlargement: the window takes the page's own ground instead.
    void paint_window_ground(const unsigned char (&rgba)[4]);

    static void post_at(gint priority, std::function<void()> work);
    static void on_folder_chosen(GtkNativeDialog* dialog, gint response, gpointer data);
    // Dragging the window needs the press that started it; the page asks only afterwards.
    static gboolean on_button_press(GtkWidget*, GdkEventButton* press, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static void on_first_paint(GdkFrameClock* clock, gpointer data);

    bool is_own_origin(const char* uri) const {
        return uri != nullptr && g_str_has_prefix(uri, origin_prefix_.c_str());
    }

    // --- The page's files (scheme_handler_gtk.cpp).
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);

    // --- The page's messages (page_messages_gtk.cpp).
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data);
    static gboolean on_calls_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer data);
    // Whether a text the page sent is this window's secret, whole: read as a C string, the
    // secret followed by a NUL and anything else would pass.
    bool is_frame_token(const std::optional<std::string>& text) const;
    // Takes the "frame" field off the message and tells whether it was this window's secret.
    bool take_frame_token(JSCValue* message) const;
    bool surely_oversized(JSCValue* message) const;

    // --- The close and the web view's end (window_close_gtk.cpp).
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    // The window goes from the screen; the page's current task is let finish.
    void begin_ending();
    // The window and its web view go, and with them the web and network processes, in order.
    void end_window();
    // Waits for these of the web view's processes to end, looking now and then.
    void wait_for_web_processes(WebViewProcesses which);
    void look_at_web_processes();
    // Tells everyone who waits for the end, once.
    void web_view_ended();
    // A step of the end, on the start-up trace when it is on; `timed`: with the time since the
    // step before began.
    void trace_end(const std::string& step, bool timed = true);

    // --- The tests' probe (test_probe_gtk.cpp).
#ifdef TAVRINE_TEST_SEAMS
    static gboolean on_test_probe_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data);
    static void on_after_paint(GdkFrameClock*, gpointer data);
    // The probe's channel and script, when the options give one.
    void add_test_probe(WebKitUserContentManager* content, const WebViewOptions& options,
                        const char* const* allow_list);
    // Starts writing the window's frames, when the options ask for it.
    void watch_test_frames(const WebViewOptions& options);
#endif

    struct Press {
        guint button = 0;
        gint x_root = 0;
        gint y_root = 0;
        guint32 time = 0;
    };

    // Constant once the window is open.
    std::thread::id main_thread_;
    bool system_prefers_dark_ = false;
    WebViewDelegate* delegate_ = nullptr;
    std::string origin_prefix_;  // "tavrine-app://localhost/"
    const std::string frame_token_;
    std::size_t max_message_bytes_ = std::numeric_limits<std::size_t>::max();
    std::string oversized_message_text_;
    // The start-up trace of the page's first load and of the web view's end, when the options ask
    // for it.
    std::function<void(std::string_view)> trace_load_;

    // The window's state, on the main thread.
    bool always_on_top_ = false;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    Press last_press_;

    // The end: begun once (by a close, a quit or end_web_view), over once the web view's
    // processes have ended or the limit passed; who waits for it is told then.
    bool ending_ = false;
    bool ended_ = false;
    std::vector<std::function<void()>> on_ended_;
    GRef<WebKitWebContext> held_context_;  // the closed view's, until its page's process has ended
    WebViewProcesses waiting_for_ = WebViewProcesses::All;
    gint64 processes_deadline_ = 0;  // g_get_monotonic_time() microseconds
    gint64 end_step_began_ = 0;      // the same clock

#ifdef TAVRINE_TEST_SEAMS
    std::string frames_folder_;
    std::string frames_name_ = "start";
    int frames_left_ = 0;
    int frame_number_ = 0;
    // The size asked by resize_for_test(), and who waits for a frame written at it.
    std::pair<int, int> resized_to_;
    std::function<void(bool)> resize_shown_;
#endif
};

}  // namespace tavrine::platform
