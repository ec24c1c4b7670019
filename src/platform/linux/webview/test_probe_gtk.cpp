// The tests' seams in the real window: the probe script and its channel, the window's pictures as
// the display shows them, and resizes as a person makes them. Built only with TAVRINE_TEST_SEAMS;
// the shipped program has none of it.
#ifdef TAVRINE_TEST_SEAMS

#include <memory>

#include "platform/linux/webview/gtk_web_view_app.h"
#include "platform/linux/webview/pending_reply.h"

namespace tavrine::platform {

void GtkWebViewApp::add_test_probe(WebKitUserContentManager* content, const WebViewOptions& options,
                                   const char* const* allow_list) {
    // With no probe script given, no handler and no script are added, so the page has no
    // tavrineProbe channel.
    if (options.test_probe_script.empty()) return;
    // Messages on tavrineProbe reach on_test_probe_message, each with a reply the page awaits.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tavrineProbe", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::tavrineProbe",
                     G_CALLBACK(on_test_probe_message), this);
    // Injected in the top frame at document end, after the page's own markup, and only into pages
    // matching allow_list.
    WebKitUserScript* probe = webkit_user_script_new(
        options.test_probe_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, const_cast<const gchar* const*>(allow_list), nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
}

gboolean GtkWebViewApp::on_test_probe_message(WebKitUserContentManager*, JSCValue* value,
                                              WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    // The reply is shared between this call and the answer callback, so it lives as long as either
    // of them holds it.
    auto pending = std::make_shared<PendingReply>(jsc_value_get_context(value), reply);
    // A value with no JSON form gives null from jsc_value_to_json, and the delegate then sees the
    // text "null".
    char* text = jsc_value_to_json(value, 0);
    std::string message = text ? text : "null";
    g_free(text);
    shielded("a test probe message", [&] {
        self->delegate_->on_test_probe_message(message,
                                               [pending](std::string answer) { pending->answer(answer); });
    });
    // A fault above left the script waiting: it still gets an answer.
    if (!pending->answered() && pending.use_count() == 1) pending->answer("null");
    // TRUE tells WebKit this handler has taken the reply.
    return TRUE;
}

void GtkWebViewApp::save_test_screenshot(const std::string& path, std::function<void(Status)> done) {
    struct Job {
        std::string path;
        std::function<void(Status)> done;
    };
    // Without a view, done is called at once with an error and no snapshot is taken.
    if (!view_) return done(error("The window is not open."));
    // Only the visible part of the view is taken. The Job goes in as a raw pointer and is owned by
    // the callback from its first line, so it is freed on every outcome.
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Job> job(static_cast<Job*>(data));
            shielded("a window picture", [&] {
                GError* failure = nullptr;
                cairo_surface_t* surface =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &failure);
                if (!surface) {
                    // The error's message, or "no picture" when WebKit gave neither a surface nor
                    // an error.
                    std::string text = failure ? failure->message : "no picture";
                    if (failure) g_error_free(failure);
                    return job->done(error(text));
                }
                // The surface is destroyed whether or not the PNG was written; a write failure
                // reaches done as cairo's status text.
                cairo_status_t written = cairo_surface_write_to_png(surface, job->path.c_str());
                cairo_surface_destroy(surface);
                if (written != CAIRO_STATUS_SUCCESS) return job->done(error(cairo_status_to_string(written)));
                // An empty Status reports success.
                job->done({});
            });
        },
        new Job{path, std::move(done)});
}

void GtkWebViewApp::resize_for_test(int width, int height, std::function<void(bool)> shown) {
    if (!window_) return shown(false);
    // A resize still waiting for its frame is answered false before this one takes its place, so
    // no earlier callback is left unanswered.
    if (resize_shown_) std::exchange(resize_shown_, nullptr)(false);
    gtk_window_resize(window_, width, height);
    // Without a frames folder no frames are captured, so the resize is made but cannot be seen to
    // take effect, and shown gets false at once.
    if (frames_folder_.empty()) return shown(false);
    frames_name_ = "resize";
    frame_number_ = 0;
    // The frame budget restarts. on_after_paint answers true on the first saved frame at the new
    // size, or false once frames_kept frames have gone by without one.
    frames_left_ = frames_kept;
    resized_to_ = {width, height};
    resize_shown_ = std::move(shown);
}

void GtkWebViewApp::watch_test_frames(const WebViewOptions& options) {
    // Frames are captured only when a folder was given, and resize_for_test depends on
    // frames_folder_ being set here.
    if (options.test_frames_folder.empty()) return;
    frames_folder_ = options.test_frames_folder;
    frames_left_ = frames_kept;
    // The window needs a frame clock, which it has only after it is shown, so this runs after
    // gtk_widget_show_all.
    g_signal_connect(gdk_window_get_frame_clock(gtk_widget_get_window(GTK_WIDGET(window_))), "after-paint",
                     G_CALLBACK(on_after_paint), this);
}

// Reads the frame back from the display, so the picture is what a person saw, the window's own
// ground included, not the web view's idea of its page.
void GtkWebViewApp::on_after_paint(GdkFrameClock*, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    // Nothing is captured once the budget is spent, until resize_for_test grants a new one.
    if (self->frames_left_ <= 0 || !self->window_) return;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(self->window_));
    if (!window || !gdk_window_is_viewable(window)) return;
    GRef<GdkPixbuf> frame(gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                     gdk_window_get_height(window)));
    if (!frame.get()) return;
    // For example folder/resize-0.png, then resize-1.png: the number rises with each frame
    // captured, whether or not it is saved.
    std::string path = self->frames_folder_ + "/" + self->frames_name_ + "-" +
                       std::to_string(self->frame_number_++) + ".png";
    const bool saved = gdk_pixbuf_save(frame.get(), path.c_str(), "png", nullptr, nullptr);
    // A frame whose save failed still uses up the budget.
    --self->frames_left_;
    if (!self->resize_shown_) return;
    // The size is read from the GdkWindow itself, and a frame counts only if it was saved.
    const bool at_new_size = saved && gdk_window_get_width(window) == self->resized_to_.first &&
                             gdk_window_get_height(window) == self->resized_to_.second;
    if (at_new_size || self->frames_left_ <= 0)
        shielded("a frame after a resize", [&] { std::exchange(self->resize_shown_, nullptr)(at_new_size); });
}

}  // namespace tavrine::platform

#endif
