// The window's close and the web view's end. What the page writes to its local storage goes from
// the page's process to the web data's own process (the network process), which stores it, at the
// latest as it ends. A large write made just before the end was lost two ways: the network process
// was told to end while the page's process was still sending it; and, on a busy machine, the
// network process took the write only after it had stored what it held for its end (it reads each
// process's connection on its own), so the write was never stored. So the end goes in order: the
// window leaves the screen at once; the page's current task is let finish, and then a question to
// the page's storage, which goes the way of its writes and is answered only after them: with the
// answer, every write the page made is in the network process's hands. Then the view goes while
// its context is held, so the page's process ends alone; then the context goes, and the network
// process stores what it holds and ends. Only then is the end over and may the program go. Nobody
// waits on screen for it, so its limits are generous: they only keep a hung process from holding
// the program for ever.
#include <string>

#include "platform/linux/webview/gtk_web_view_app.h"
#include "platform/linux/webview/web_processes.h"

namespace tavrine::platform {

namespace {

// How long the page's current task, and the question after it, may take before the web view goes
// anyway.
constexpr guint page_task_limit_ms = 10000;
// How long each of the two steps may take (the page's process, then the others); past it, the
// end goes on without them.
constexpr gint64 web_processes_limit_us = 30 * G_USEC_PER_SEC;
// How often the end looks whether they have.
constexpr guint web_processes_poll_ms = 20;

// Run once the page's current task is over. Local storage's writes and the database's questions
// leave the page's process on one way to the network process, in the order the page made them,
// and are taken there in that order by the storage's one queue: the answer to this question comes
// only once the writes before it have been taken. A page that has no such database (one not of the
// program's origin) answers at once.
constexpr const char storage_taken_script[] = "try { await indexedDB.databases(); } catch (e) {} return 0;";

}  // namespace

void GtkWebViewApp::close_window() {
    if (window_) gtk_window_close(window_);
}

gboolean GtkWebViewApp::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    if (!self->view_) return FALSE;
    self->trace_end("end begun by the window's close", false);
    self->begin_ending();
    return TRUE;
}

void GtkWebViewApp::end_web_view(std::function<void()> ended) {
    if (ended_) return ended();
    on_ended_.push_back(std::move(ended));
    if (ending_) return;
    trace_end("end begun by the program", false);
    if (window_) return begin_ending();
    // No window was opened: only processes the web view may have started are left to wait for.
    ending_ = true;
    wait_for_web_processes(WebViewProcesses::All);
}

void GtkWebViewApp::begin_ending() {
    if (ending_) return;
    ending_ = true;
    end_step_began_ = g_get_monotonic_time();
    gtk_widget_hide(GTK_WIDGET(window_));
    // From here a later start would be shown in a window that is going: it is told so at once.
    shielded("the window's close", [this] { delegate_->on_closing(); });
    // The page's process answers a script call once the page's current task is over; the script
    // itself waits until every write the task made has been taken by the network process.
    g_timeout_add(
        page_task_limit_ms,
        [](gpointer app) -> gboolean {
            auto* self = static_cast<GtkWebViewApp*>(app);
            if (self->window_) self->trace_end("the page's writes not known taken: its limit passed");
            self->end_window();
            return G_SOURCE_REMOVE;
        },
        this);
    webkit_web_view_call_async_javascript_function(
        view_, storage_taken_script, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* answered, gpointer app) {
            GError* failure = nullptr;
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                                        answered, &failure))
                g_object_unref(value);
            if (failure) g_error_free(failure);
            auto* self = static_cast<GtkWebViewApp*>(app);
            if (self->window_) self->trace_end("the page's writes taken");
            self->end_window();
        },
        this);
}

void GtkWebViewApp::end_window() {
    if (!window_) return;
    // Held until the page's process has ended: the context is the network process's last user.
    held_context_ =
        GRef<WebKitWebContext>(WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_view_get_context(view_))));
    gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkWebViewApp::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    // A window destroyed without a close (its display went) ends the web view all the same.
    self->ending_ = true;
    self->wait_for_web_processes(WebViewProcesses::Pages);
    shielded("closing the window", [self] { self->delegate_->on_closed(); });
}

void GtkWebViewApp::wait_for_web_processes(WebViewProcesses which) {
    end_step_began_ = g_get_monotonic_time();
    waiting_for_ = which;
    processes_deadline_ = g_get_monotonic_time() + web_processes_limit_us;
    look_at_web_processes();
}

void GtkWebViewApp::look_at_web_processes() {
    if (ended_) return;
    if (web_view_processes_running(waiting_for_) && g_get_monotonic_time() < processes_deadline_) {
        g_timeout_add(
            web_processes_poll_ms,
            [](gpointer app) -> gboolean {
                static_cast<GtkWebViewApp*>(app)->look_at_web_processes();
                return G_SOURCE_REMOVE;
            },
            this);
        return;
    }
    const bool all = waiting_for_ == WebViewProcesses::All;
    trace_end(std::string(all ? "the web view's other processes" : "the page's process") +
              (web_view_processes_running(waiting_for_) ? " still running: the limit passed" : " ended"));
    if (all) return web_view_ended();
    // The page's process has ended: the network process may now store what it holds and end.
    held_context_ = {};
    wait_for_web_processes(WebViewProcesses::All);
}

void GtkWebViewApp::trace_end(const std::string& step, bool timed) {
    if (!trace_load_) return;
    std::string line = step;
    if (timed) line += " after " + std::to_string((g_get_monotonic_time() - end_step_began_) / 1000) + " ms";
    shielded("an end trace", [&] { trace_load_(line); });
}

void GtkWebViewApp::web_view_ended() {
    ended_ = true;
    for (auto& ended : std::exchange(on_ended_, {})) shielded("the web view's end", [&] { ended(); });
}

}  // namespace tavrine::platform
