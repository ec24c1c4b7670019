// The window on Linux: opening it, its web view and page, and what the shell asks of the window
// itself. The class and the files of its other facilities: gtk_web_view_app.h.
#include <gtk/gtk.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/json_text.h"
#include "platform/linux/webview/gtk_web_view_app.h"

namespace tavrine::platform {

namespace {

// 128 random bits as hex; a frame that cannot read the bridge script cannot guess them.
std::string random_token() {
    // Sixteen bytes give the 128 bits, and each byte becomes two hex digits below, so the token is
    // always 32 characters long.
    unsigned char bytes[16] = {};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked or be cut short by a signal. The loop asks again
    // for the rest, retrying on EINTR and on a zero count; only another error ends the process.
    while (filled < sizeof bytes) {
        ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // Without randomness the bridge could only be guessed open; a window without it is
            // worse than none.
            std::fprintf(stderr, "Tavrine Studio: no random bytes for the bridge: %s\n",
                         std::strerror(errno));
            std::abort();
        }
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    // High nibble first, then low: a byte 0xA7 gives "a7".
    for (unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

// Each search resumes just past the text put in, so a replacement that itself holds the
// placeholder is not replaced again, while every other occurrence is.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The end of a batch's call into the page, whatever its outcome: the page threw, went away or
// took it. Whoever waits for it learns only that it is over.
void on_page_handled(GObject* view, GAsyncResult* result, gpointer data) {
    // Takes ownership of the callback that deliver_to_page allocated, so it is freed once this
    // completion has run, whatever the call's outcome.
    std::unique_ptr<std::function<void()>> handled(static_cast<std::function<void()>*>(data));
    GError* failure = nullptr;
    // The call's result and any error are let go unread, because only the completion matters here.
    if (JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &failure))
        g_object_unref(value);
    if (failure) g_error_free(failure);
    shielded("a delivery to the page", [&] { (*handled)(); });
}

}  // namespace

// The frame token is drawn once, here, and the same value goes into the bridge script this app
// injects.
GtkWebViewApp::GtkWebViewApp() : main_thread_(std::this_thread::get_id()), frame_token_(random_token()) {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean dark = FALSE;
    // The theme's dark preference at start-up is kept, so set_dark_appearance can return to it
    // when given no choice.
    if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    system_prefers_dark_ = dark;
}

void GtkWebViewApp::deliver_to_page(const std::vector<std::string>& batch, std::function<void()> handled) {
    // handled is still called, at once, so a waiter is never left hanging when there is no view or
    // nothing to send.
    if (!view_ || batch.empty()) {
        handled();
        return;
    }
    // The batch goes as one text, the JSON of its list, which the page parses: a dictionary
    // of thousands of texts (a long answer's pieces) took the page's process a quarter of a
    // second to turn into script values, in the task that hands the batch over.
    const std::string text = wire_json(json(batch));
    // The text goes in a dictionary under "batch", which becomes the name of the function body's
    // argument in the page.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "batch", g_variant_new_string(text.c_str()));
    // WebKit reads the arguments but never sinks them: a floating value handed to it stays
    // in this process for good, and with it the whole batch's text (every answer and event
    // the page was ever sent). Ours is a reference of its own, let go once the call has read it.
    std::unique_ptr<GVariant, decltype(&g_variant_unref)> arguments(
        g_variant_ref_sink(g_variant_builder_end(&builder)), &g_variant_unref);
    // A page whose receiver is not set up yet takes nothing, and the call still completes. The
    // heap copy of handled is freed by on_page_handled.
    webkit_web_view_call_async_javascript_function(
        view_,
        "if (window.__TAVRINE_RECEIVE__) { const parts = JSON.parse(batch); "
        "window.__TAVRINE_RECEIVE__(parts, parts.length); }",
        -1, arguments.get(), nullptr, nullptr, nullptr, on_page_handled,
        new std::function<void()>(std::move(handled)));
}

Status GtkWebViewApp::set_always_on_top(bool on) {
    if (!window_) return error("The window is not open.");
    // The flag is recorded after the window has been asked, so it mirrors what was last requested.
    gtk_window_set_keep_above(window_, on);
    always_on_top_ = on;
    return {};
}

Status GtkWebViewApp::set_dark_appearance(std::optional<bool> dark) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return error("The window's theme cannot be changed.");
    // nullopt returns to the preference read in the constructor; true or false overrides it on the
    // default GTK settings.
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark.value_or(system_prefers_dark_), nullptr);
    return {};
}

void GtkWebViewApp::restore_show_focus() {
    // A window on its way out stays gone.
    if (!window_ || ending_) return;
    // Deiconify, show, then present: a minimised or hidden window comes back and takes the focus.
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(window_);
}

Status GtkWebViewApp::start_dragging() {
    if (!window_) return error("The window is not open.");
    // The drag needs the button, position and time of a real press, which on_button_press records.
    // A button of 0 means no press has been seen, since GDK numbers buttons from 1.
    if (last_press_.button == 0) return error("Dragging starts with a press of the mouse button.");
    gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), last_press_.x_root,
                               last_press_.y_root, last_press_.time);
    return {};
}

Status GtkWebViewApp::toggle_maximize() {
    if (!window_) return error("The window is not open.");
    // Flips between the two states by asking the window which one it is in now.
    if (gtk_window_is_maximized(window_))
        gtk_window_unmaximize(window_);
    else
        gtk_window_maximize(window_);
    return {};
}

void GtkWebViewApp::choose_folder(const std::string& title,
                                  std::function<void(std::optional<std::string>)> done) {
    // The chooser is parented to the window and shown without blocking, and its result arrives in
    // on_folder_chosen.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    // Without a folder the chooser opens on "Recent", which lists no folders to pick.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), g_get_home_dir());
    // Heap-allocated so it outlives this call; on_folder_chosen calls it and deletes it.
    auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(on_folder_chosen), callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkWebViewApp::on_folder_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* finish = static_cast<std::function<void(std::optional<std::string>)>*>(data);
    std::optional<std::string> chosen;
    // Cancelling, closing the chooser or getting no filename all give nullopt.
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = path;
            g_free(path);
        }
    }
    shielded("a chosen folder", [&] { (*finish)(chosen); });
    delete finish;
    // The reference taken by gtk_file_chooser_native_new is let go only here, after the answer has
    // been handed on.
    g_object_unref(dialog);
}

void GtkWebViewApp::post_at(gint priority, std::function<void()> work) {
    auto* job = new std::function<void()>(std::move(work));
    // The destroy notify frees the job whether the source runs or is removed first, and returning
    // G_SOURCE_REMOVE makes each job run once at the given priority.
    g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            shielded("work on the main loop", [data] { (*static_cast<std::function<void()>*>(data))(); });
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

gboolean GtkWebViewApp::on_button_press(GtkWidget*, GdkEventButton* press, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    // Root coordinates are screen positions, which is what gtk_window_begin_move_drag expects.
    self->last_press_ = {press->button, static_cast<gint>(press->x_root), static_cast<gint>(press->y_root),
                         press->time};
    // FALSE lets the press go on to the web view, so recording it never swallows a click.
    return FALSE;
}

gboolean GtkWebViewApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    // Response decisions and any other types get the default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // Only navigation inside the program's origin is let through. A new-window request is always
    // refused, even one to the program's own origin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->is_own_origin(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // Refused addresses go to the delegate, except about: pages and a null URI, which are dropped
    // without a word.
    if (uri && !g_str_has_prefix(uri, "about:"))
        shielded("an outside address", [&] { self->delegate_->on_external_navigation(uri); });
    return TRUE;
}

Status GtkWebViewApp::open_window(const WebViewOptions& options, WebViewDelegate& delegate) {
    delegate_ = &delegate;
    origin_prefix_ = options.scheme + "://" + options.host + "/";
    // Zero keeps the default limit already held in max_message_bytes_.
    if (options.max_message_bytes != 0) max_message_bytes_ = options.max_message_bytes;
    oversized_message_text_ = options.oversized_message_text;
    // The order matters: the view needs the context and the content manager, and it is added to
    // the window before the window is shown.
    create_window(options);
    GRef<WebKitWebContext> context = create_web_context(options);
    GRef<WebKitUserContentManager> content = create_content_manager(options);
    create_view(options, context.get(), content.get());
    show_window(options);
    return {};
}

void GtkWebViewApp::create_window(const WebViewOptions& options) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, options.window.title.c_str());
    gtk_window_set_default_size(window_, options.window.width, options.window.height);
    // Only the minimum size is hinted, so the rest of the zeroed geometry is ignored.
    GdkGeometry limits{};
    limits.min_width = options.window.min_width;
    limits.min_height = options.window.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (!options.icon_png.empty()) {
        GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
        // A PNG that fails to decode leaves the window without an icon rather than failing the
        // open.
        if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(options.icon_png.data()),
                                    options.icon_png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader.get(), nullptr)) {
            if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
                // Scaled to 32 by 32 whatever the source size.
                GRef<GdkPixbuf> icon(gdk_pixbuf_scale_simple(full, 32, 32, GDK_INTERP_BILINEAR));
                gtk_window_set_icon(window_, icon.get());
            }
        }
    }
    // destroy clears the pointers and starts waiting for the processes, while delete-event turns a
    // close into the ordered end.
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    paint_window_ground(options.window.background);
}

void GtkWebViewApp::paint_window_ground(const unsigned char (&rgba)[4]) {
    char css[96];
    // Alpha goes from 0..255 to 0..1 with three decimals, so 128 gives 0.502. The longest rule,
    // all 255s, fits well within the 96 bytes.
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.3f); }", rgba[0], rgba[1],
                  rgba[2], rgba[3] / 255.0);
    GRef<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    // Application priority puts this ground above the theme's own window background.
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                   GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GRef<WebKitWebContext> GtkWebViewApp::create_web_context(const WebViewOptions& options) {
    // Site data goes under the data folder, and its cache in the "cache" folder beneath it.
    std::string cache_folder = options.data_folder + "/cache";
    GRef<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", options.data_folder.c_str(),
                                        "base-cache-directory", cache_folder.c_str(), nullptr));
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
    // Every request for the program's scheme reaches on_scheme_request with this app as its data.
    webkit_web_context_register_uri_scheme(context, options.scheme.c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Pages on the scheme count as a secure origin and may make CORS requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, options.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options.scheme.c_str());
    // Adopts the reference from the _new call rather than adding another.
    return GRef<WebKitWebContext>(context);
}

GRef<WebKitUserContentManager> GtkWebViewApp::create_content_manager(const WebViewOptions& options) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Page messages under "tavrine" reach on_bridge_message, and each gets one reply.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tavrine", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::tavrine", G_CALLBACK(on_bridge_message),
                     this);
    // The bridge script's own calls, those of one task in one message: its reply carries what is
    // ready for the page by then, and answers that come later go in script calls of their own.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tavrineCall", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::tavrineCall", G_CALLBACK(on_calls_message),
                     this);
    std::string allowed = origin_prefix_ + "*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    // The placeholder becomes the frame token before injection, so the token is known only to
    // scripts that can read the bridge's own text.
    const std::string bridge_script = replace_all(options.user_script, "@TAVRINE_FRAME_TOKEN@", frame_token_);
    // Injected at document start in the top frame, so the bridge exists before any of the page's
    // scripts run.
    WebKitUserScript* bridge =
        webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
#ifdef TAVRINE_TEST_SEAMS
    // allow_list still points at allowed here, so the probe is held to the same origin limit.
    add_test_probe(content, options, allow_list);
#endif
    return GRef<WebKitUserContentManager>(content);
}

void GtkWebViewApp::create_view(const WebViewOptions& options, WebKitWebContext* context,
                                WebKitUserContentManager* content) {
    // Built with g_object_new because the context and the content manager are given as
    // construction properties.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    const unsigned char(&ground)[4] = options.window.background;
    // The same colour as the window ground, so no other colour shows before the page paints.
    GdkRGBA background{ground[0] / 255.0, ground[1] / 255.0, ground[2] / 255.0, ground[3] / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    // Load steps are traced only when a trace callback was given, and trace_load_ also gates the
    // first-frame and end traces.
    if (options.trace_load) {
        trace_load_ = options.trace_load;
        g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    }
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Loads the origin's root, which on_scheme_request serves as the path "/".
    webkit_web_view_load_uri(view_, origin_prefix_.c_str());
}

void GtkWebViewApp::show_window([[maybe_unused]] const WebViewOptions& options) {
    // The window has a GdkWindow and a frame clock only once it is shown, and the paint watchers
    // below need both.
    gtk_widget_show_all(GTK_WIDGET(window_));
#ifdef TAVRINE_TEST_SEAMS
    watch_test_frames(options);
#endif
    if (trace_load_)
        g_signal_connect(gdk_window_get_frame_clock(gtk_widget_get_window(GTK_WIDGET(window_))),
                         "after-paint", G_CALLBACK(on_first_paint), this);
    gtk_window_present(window_);
}

void GtkWebViewApp::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    // Any other event is taken as a redirect, the one remaining WebKitLoadEvent.
    const char* step = event == WEBKIT_LOAD_STARTED     ? "load started"
                       : event == WEBKIT_LOAD_COMMITTED ? "load committed"
                       : event == WEBKIT_LOAD_FINISHED  ? "load finished"
                                                        : "load redirected";
    shielded("a load trace", [&] { self->trace_load_(step); });
}

void GtkWebViewApp::on_first_paint(GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    // Disconnected before tracing, so later frames are never traced.
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_first_paint), data);
    shielded("a load trace", [&] { self->trace_load_("first frame"); });
}

Result<std::unique_ptr<WebViewApp>> WebViewApp::create() {
    // Without a display GTK cannot start, and no app is made.
    if (!gtk_init_check(nullptr, nullptr)) return error("failed to initialise GTK (is a display available?)");
    return std::unique_ptr<WebViewApp>(new GtkWebViewApp());
}

}  // namespace tavrine::platform
