// The window's close and the web view's end. What the page writes to its local storage goes from
// the page's process to the web data's own process (the network process), which stores it as it
// ends. Once the web view's context went, the network process was told to end at once, while the
// page's process could still be sending the page's last large write: the network process ended
// first and the write was lost. So the end goes in order: the window leaves the screen at once,
// the page's current task is let finish (the write is handed on in it), the view goes while its
// context is held, so the page's process ends alone, after handing on all it sent; then the
// context goes, and the network process stores what it holds and ends. Only then is the end over
// and may the program go. Nobody waits on screen for it, so its limits are generous.
#include "platform/linux/webview/gtk_web_view_app.h"
#include "platform/linux/webview/web_processes.h"

namespace tavrine::platform {

namespace {

// How long the page's current task may take to end before the web view goes anyway.
constexpr guint kPageTaskLimitMs = 10000;
// How long each of the two steps may take (the page's process, then the others); past it, the
// end goes on without them.
constexpr gint64 kWebProcessesLimitUs = 30 * G_USEC_PER_SEC;
// How often the end looks whether they have.
constexpr guint kWebProcessesPollMs = 20;

}  // namespace

void GtkWebViewApp::close_window() {
    if (window_) gtk_window_close(window_);
}

gboolean GtkWebViewApp::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    if (!self->view_) return FALSE;
    self->begin_ending();
    return TRUE;
}

void GtkWebViewApp::end_web_view(std::function<void()> ended) {
    if (ended_) return ended();
    on_ended_.push_back(std::move(ended));
    if (ending_) return;
    if (window_) return begin_ending();
    // No window was opened: only processes the web view may have started are left to wait for.
    ending_ = true;
    wait_for_web_processes(WebViewProcesses::All);
}

void GtkWebViewApp::begin_ending() {
    if (ending_) return;
    ending_ = true;
    gtk_widget_hide(GTK_WIDGET(window_));
    // From here a later start would be shown in a window that is going: it is told so at once.
    shielded("the window's close", [this] { delegate_->on_closing(); });
    // The page's process answers a script call once the page's current task is over, and with it
    // every write the task made has been handed on to the web data's process.
    g_timeout_add(
        kPageTaskLimitMs,
        [](gpointer app) -> gboolean {
            static_cast<GtkWebViewApp*>(app)->end_window();
            return G_SOURCE_REMOVE;
        },
        this);
    webkit_web_view_call_async_javascript_function(
        view_, "return 0;", -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* answered, gpointer app) {
            GError* failure = nullptr;
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                                        answered, &failure))
                g_object_unref(value);
            if (failure) g_error_free(failure);
            static_cast<GtkWebViewApp*>(app)->end_window();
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
    waiting_for_ = which;
    processes_deadline_ = g_get_monotonic_time() + kWebProcessesLimitUs;
    look_at_web_processes();
}

void GtkWebViewApp::look_at_web_processes() {
    if (ended_) return;
    if (web_view_processes_running(waiting_for_) && g_get_monotonic_time() < processes_deadline_) {
        g_timeout_add(
            kWebProcessesPollMs,
            [](gpointer app) -> gboolean {
                static_cast<GtkWebViewApp*>(app)->look_at_web_processes();
                return G_SOURCE_REMOVE;
            },
            this);
        return;
    }
    if (waiting_for_ == WebViewProcesses::All) return web_view_ended();
    // The page's process has ended: the network process may now store what it holds and end.
    held_context_ = {};
    wait_for_web_processes(WebViewProcesses::All);
}

void GtkWebViewApp::web_view_ended() {
    ended_ = true;
    for (auto& ended : std::exchange(on_ended_, {})) shielded("the web view's end", [&] { ended(); });
}

}  // namespace tavrine::platform
