// The window "main" on Linux: GTK 3 with a WebKitGTK 4.1 web view. Every GTK and WebKit call of
// the program lives in this file and runs on the main thread.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "core/constant_time.h"
#include "core/json_text.h"
#include "platform/linux/webview/page_message_text.h"
#include "platform/webview.h"

namespace tavrine::platform {

namespace {

// Runs the program's part of a GLib callback: an exception must never unwind through GLib's C
// frames, which would end the program. What is caught here is a programming fault; it is told on
// the error stream and the callback carries on.
template <typename Work>
void shielded(const char* where, Work&& work) noexcept {
    try {
        work();
    } catch (const std::exception& fault) {
        std::fprintf(stderr, "Tavrine Studio: %s failed: %s\n", where, fault.what());
    } catch (...) {
        std::fprintf(stderr, "Tavrine Studio: %s failed\n", where);
    }
}

// 128 random bits as hex; a frame that cannot read the bridge script cannot guess them.
std::string random_token() {
    unsigned char bytes[16] = {};
    std::size_t filled = 0;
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
    for (unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The end of a batch's call into the page, whatever its outcome: the page threw, went away or
// took it. Whoever waits for it learns only that it is over.
void on_page_handled(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void()>> handled(static_cast<std::function<void()>*>(data));
    GError* failure = nullptr;
    if (JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &failure))
        g_object_unref(value);
    if (failure) g_error_free(failure);
    shielded("a delivery to the page", [&] { (*handled)(); });
}

// The answer to one message that waits for its reply, given at most once, as a text. Answering
// lets go of the references on the main thread, where the shell answers.
class PendingReply {
public:
    PendingReply(JSCContext* context, WebKitScriptMessageReply* reply)
        : context_(JSC_CONTEXT(g_object_ref(context))), reply_(webkit_script_message_reply_ref(reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { release(); }
    bool answered() const { return reply_ == nullptr; }
    void answer(const std::string& text) {
        if (answered()) return;
        JSCValue* result = jsc_value_new_string(context_, text.c_str());
        webkit_script_message_reply_return_value(reply_, result);
        g_object_unref(result);
        release();
    }

private:
    void release() {
        if (!reply_) return;
        webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
        g_object_unref(context_);
    }
    JSCContext* context_;
    WebKitScriptMessageReply* reply_;
};

// Owns one GObject reference.
template <typename T>
class GRef {
public:
    GRef() = default;
    explicit GRef(T* object) : object_(object) {}
    ~GRef() {
        if (object_) g_object_unref(object_);
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    T* get() const { return object_; }
    T* release() { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

class GtkWebViewApp : public WebViewApp {
public:
    GtkWebViewApp() : main_thread_(std::this_thread::get_id()) {
        GtkSettings* settings = gtk_settings_get_default();
        gboolean dark = FALSE;
        if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        system_prefers_dark_ = dark;
    }

    Status open_window(const WebViewOptions& options, WebViewDelegate& delegate) override;
    void run() override { gtk_main(); }
    // An open window closes first, so the page's last writes are kept; its end quits.
    void quit() override {
        if (window_) return close_window();
        gtk_main_quit();
    }

    void post(std::function<void()> work) override { post_at(G_PRIORITY_DEFAULT, std::move(work)); }
    // WebKit hands the page's messages to the main loop below the default priority; work at the
    // idle priority runs after those already waiting.
    void post_when_idle(std::function<void()> work) override {
        post_at(G_PRIORITY_DEFAULT_IDLE, std::move(work));
    }

    bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

    void deliver_to_page(const std::vector<std::string>& batch, std::function<void()> handled) override {
        if (!view_ || batch.empty()) {
            handled();
            return;
        }
        // The batch goes as one text, the JSON of its list, which the page parses: a dictionary
        // of thousands of texts (a long answer's pieces) took the page's process a quarter of a
        // second to turn into script values, in the task that hands the batch over.
        const std::string text = wire_json(json(batch));
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "batch", g_variant_new_string(text.c_str()));
        // WebKit reads the arguments but never sinks them: a floating value handed to it stays
        // in this process for good, and with it the whole batch's text (every answer and event
        // the page was ever sent). Ours is a reference of its own, let go once the call has read it.
        std::unique_ptr<GVariant, decltype(&g_variant_unref)> arguments(
            g_variant_ref_sink(g_variant_builder_end(&builder)), &g_variant_unref);
        webkit_web_view_call_async_javascript_function(
            view_,
            "if (window.__TAVRINE_RECEIVE__) { const parts = JSON.parse(batch); "
            "window.__TAVRINE_RECEIVE__(parts, parts.length); }",
            -1, arguments.get(), nullptr, nullptr, nullptr, on_page_handled,
            new std::function<void()>(std::move(handled)));
    }

    Status set_always_on_top(bool on) override {
        if (!window_) return error("The window is not open.");
        gtk_window_set_keep_above(window_, on);
        always_on_top_ = on;
        return {};
    }

    Status set_dark_appearance(std::optional<bool> dark) override {
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) return error("The window's theme cannot be changed.");
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark.value_or(system_prefers_dark_),
                     nullptr);
        return {};
    }

    void restore_show_focus() override {
        if (!window_) return;
        gtk_window_deiconify(window_);
        gtk_widget_show(GTK_WIDGET(window_));
        gtk_window_present(window_);
    }

    Status start_dragging() override {
        if (!window_) return error("The window is not open.");
        if (last_press_.button == 0) return error("Dragging starts with a press of the mouse button.");
        gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), last_press_.x_root,
                                   last_press_.y_root, last_press_.time);
        return {};
    }

    Status toggle_maximize() override {
        if (!window_) return error("The window is not open.");
        if (gtk_window_is_maximized(window_))
            gtk_window_unmaximize(window_);
        else
            gtk_window_maximize(window_);
        return {};
    }

    bool is_maximized() const override { return window_ && gtk_window_is_maximized(window_); }
    bool is_always_on_top() const override { return always_on_top_; }
    std::string title() const override {
        const char* text = window_ ? gtk_window_get_title(window_) : nullptr;
        return text ? text : "";
    }

    void choose_folder(const std::string& title,
                       std::function<void(std::optional<std::string>)> done) override {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
        // Without a folder the chooser opens on "Recent", which lists no folders to pick.
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), g_get_home_dir());
        auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
        g_signal_connect(chooser, "response", G_CALLBACK(on_folder_chosen), callback);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

#ifdef TAVRINE_TEST_SEAMS
    void save_test_screenshot(const std::string& path, std::function<void(Status)> done) override {
        struct Job {
            std::string path;
            std::function<void(Status)> done;
        };
        if (!view_) return done(error("The window is not open."));
        webkit_web_view_get_snapshot(
            view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Job> job(static_cast<Job*>(data));
                shielded("a window picture", [&] {
                    GError* failure = nullptr;
                    cairo_surface_t* surface =
                        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &failure);
                    if (!surface) {
                        std::string text = failure ? failure->message : "no picture";
                        if (failure) g_error_free(failure);
                        return job->done(error(text));
                    }
                    cairo_status_t written = cairo_surface_write_to_png(surface, job->path.c_str());
                    cairo_surface_destroy(surface);
                    if (written != CAIRO_STATUS_SUCCESS)
                        return job->done(error(cairo_status_to_string(written)));
                    job->done({});
                });
            },
            new Job{path, std::move(done)});
    }
#endif

#ifdef TAVRINE_TEST_SEAMS
    void resize_for_test(int width, int height, std::function<void(bool)> shown) override {
        if (!window_) return shown(false);
        if (resize_shown_) std::exchange(resize_shown_, nullptr)(false);
        gtk_window_resize(window_, width, height);
        if (frames_folder_.empty()) return shown(false);
        frames_name_ = "resize";
        frame_number_ = 0;
        frames_left_ = kFramesKept;
        resized_to_ = {width, height};
        resize_shown_ = std::move(shown);
    }
    static constexpr int kFramesKept = 6;
#endif

    void close_window() override {
        if (window_) gtk_window_close(window_);
    }

private:
    // The steps of open_window, in their order.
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

    static void post_at(gint priority, std::function<void()> work) {
        auto* job = new std::function<void()>(std::move(work));
        g_idle_add_full(
            priority,
            [](gpointer data) -> gboolean {
                shielded("work on the main loop", [data] { (*static_cast<std::function<void()>*>(data))(); });
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    struct Press {
        guint button = 0;
        gint x_root = 0;
        gint y_root = 0;
        guint32 time = 0;
    };

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data);
    static gboolean on_calls_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer data);
#ifdef TAVRINE_TEST_SEAMS
    static gboolean on_test_probe_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data);
#endif
    static void on_folder_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* finish = static_cast<std::function<void(std::optional<std::string>)>*>(data);
        std::optional<std::string> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                chosen = path;
                g_free(path);
            }
        }
        shielded("a chosen folder", [&] { (*finish)(chosen); });
        delete finish;
        g_object_unref(dialog);
    }
    // A close waits, a bounded time, until what the page last wrote to its local storage has
    // reached the web data's own process: a large write the page made in the same task as the
    // close request was otherwise lost with the program's end, in four closes of ten.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkWebViewApp*>(data);
        if (!self->view_) return FALSE;
        if (self->closing_) return TRUE;
        self->closing_ = true;
        g_timeout_add(
            kFinalWritesLimitMs,
            [](gpointer app) -> gboolean {
                static_cast<GtkWebViewApp*>(app)->end_window();
                return G_SOURCE_REMOVE;
            },
            self);
        // The page's process answers once the page's current task has handed its writes on; the
        // web data's process answers a question about local storage after the writes it holds.
        webkit_web_view_call_async_javascript_function(
            self->view_, "return 0;", -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* answered, gpointer app_pointer) {
                GError* failure = nullptr;
                if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(view), answered, &failure))
                    g_object_unref(value);
                if (failure) g_error_free(failure);
                auto* app = static_cast<GtkWebViewApp*>(app_pointer);
                if (!app->view_) return;
                webkit_website_data_manager_fetch(
                    webkit_web_view_get_website_data_manager(app->view_), WEBKIT_WEBSITE_DATA_LOCAL_STORAGE,
                    nullptr,
                    [](GObject* manager, GAsyncResult* fetched, gpointer app_again) {
                        GList* stored = webkit_website_data_manager_fetch_finish(
                            WEBKIT_WEBSITE_DATA_MANAGER(manager), fetched, nullptr);
                        g_list_free_full(stored, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                        static_cast<GtkWebViewApp*>(app_again)->end_window();
                    },
                    app);
            },
            self);
        return TRUE;
    }
    static constexpr guint kFinalWritesLimitMs = 3000;
    void end_window() {
        if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    }
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<GtkWebViewApp*>(data);
        self->window_ = nullptr;
        self->view_ = nullptr;
        shielded("closing the window", [self] { self->delegate_->on_closed(); });
    }
    // Dragging the window needs the press that started it; the page asks only afterwards.
    static gboolean on_button_press(GtkWidget*, GdkEventButton* press, gpointer data) {
        auto* self = static_cast<GtkWebViewApp*>(data);
        self->last_press_ = {press->button, static_cast<gint>(press->x_root),
                             static_cast<gint>(press->y_root), press->time};
        return FALSE;
    }
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data);

    bool is_own_origin(const char* uri) const {
        return uri != nullptr && g_str_has_prefix(uri, origin_prefix_.c_str());
    }
    // Whether a text the page sent is this window's secret, whole: read as a C string, the
    // secret followed by a NUL and anything else would pass.
    bool is_frame_token(const std::optional<std::string>& text) const {
        return text && equal_in_constant_time(frame_token_, *text);
    }
    // Takes the "frame" field off the message and tells whether it was this window's secret.
    bool take_frame_token(JSCValue* message) const {
        if (!jsc_value_is_object(message)) return false;
        GRef<JSCValue> frame(jsc_value_object_get_property(message, "frame"));
        const bool carried = is_frame_token(read_page_message_text(frame.get(), frame_token_.size()).text);
        jsc_value_object_delete_property(message, "frame");
        return carried;
    }
    // The page's text at `index` of a list, read only when its length lets it be within
    // `max_bytes`: reading a text far past it alone held the main thread for seconds.
    static PageMessageText bounded_text_at(JSCValue* list, guint index, std::size_t max_bytes) {
        if (!jsc_value_is_array(list)) return {};
        GRef<JSCValue> item(jsc_value_object_get_property_at_index(list, index));
        return read_page_message_text(item.get(), max_bytes);
    }
    bool surely_oversized(JSCValue* message) const {
        return max_message_bytes_ != std::numeric_limits<std::size_t>::max() &&
               json_text_surely_longer(message, max_message_bytes_);
    }

    std::thread::id main_thread_;
    bool system_prefers_dark_ = false;
    bool always_on_top_ = false;
    bool closing_ = false;  // the window waits for the page's last writes before it goes
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebViewDelegate* delegate_ = nullptr;
    std::string origin_prefix_;  // "tavrine-app://localhost/"
    const std::string frame_token_ = random_token();
    std::size_t max_message_bytes_ = std::numeric_limits<std::size_t>::max();
    std::string oversized_message_text_;
    Press last_press_;
    // The theme's light window ground would show before the page's first frame and in the new
    // area of every enlargement: the window takes the page's own ground instead.
    void paint_window_ground(const unsigned char (&rgba)[4]) {
        char css[96];
        std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.3f); }", rgba[0],
                      rgba[1], rgba[2], rgba[3] / 255.0);
        GRef<GtkCssProvider> provider(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                       GTK_STYLE_PROVIDER(provider.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // The start-up trace of the page's first load, when the options ask for it.
    std::function<void(std::string_view)> trace_load_;
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static void on_first_paint(GdkFrameClock* clock, gpointer data);
#ifdef TAVRINE_TEST_SEAMS
    static void on_after_paint(GdkFrameClock*, gpointer data);
    std::string frames_folder_;
    std::string frames_name_ = "start";
    int frames_left_ = 0;
    int frame_number_ = 0;
    // The size asked by resize_for_test(), and who waits for a frame written at it.
    std::pair<int, int> resized_to_;
    std::function<void(bool)> resize_shown_;
#endif
};

void GtkWebViewApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string own_root = self->origin_prefix_.substr(0, self->origin_prefix_.size() - 1);
    auto refuse = [request](GIOErrorEnum code, const char* why) {
        GError* failure = g_error_new_literal(G_IO_ERROR, code, why);
        webkit_uri_scheme_request_finish_error(request, failure);
        g_error_free(failure);
    };
    if (!self->is_own_origin(uri) && own_root != (uri ? uri : ""))
        return refuse(G_IO_ERROR_PERMISSION_DENIED, "Not the page's origin.");
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Every request must be finished, or the page waits for it for ever.
    std::optional<WebResponse> served;
    shielded("a page request", [&] { served = self->delegate_->serve(path ? path : "/"); });
    if (!served) return refuse(G_IO_ERROR_FAILED, "The page's file could not be served.");
    WebResponse& answer = *served;
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GRef<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Headers given here replace the response's own, the content type among them.
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean GtkWebViewApp::on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    // The page's one answer, given at most once whatever happens below.
    auto pending = std::make_shared<PendingReply>(jsc_value_get_context(value), reply);
    shielded("a bridge message", [&] {
        // The secret is in the bridge script, which goes only into the top frame of the page's own
        // origin; a child frame's messages lack it whatever its origin.
        const bool own_top_frame =
            self->take_frame_token(value) && self->is_own_origin(webkit_web_view_get_uri(self->view_));
        // Writing a huge value as JSON holds the main thread for seconds; its size is known sooner.
        if (self->surely_oversized(value))
            return pending->answer(json{{"error", self->oversized_message_text_}}.dump());
        char* text = jsc_value_to_json(value, 0);
        std::string message = text ? text : "null";
        g_free(text);
        self->delegate_->on_message(message, own_top_frame,
                                    [pending](std::string answer) { pending->answer(answer); });
    });
    // A fault above left the page without its answer: it still gets one.
    if (!pending->answered() && pending.use_count() == 1)
        pending->answer(R"({"error":"The bridge message cannot be read."})");
    return TRUE;
}

gboolean GtkWebViewApp::on_calls_message(WebKitUserContentManager*, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    // The bridge script sends two texts, its secret and its calls: texts cross to this process
    // far more cheaply than a list of objects would.
    const std::optional<std::string> secret = bounded_text_at(value, 0, self->frame_token_.size()).text;
    const PageMessageText calls = bounded_text_at(value, 1, self->max_message_bytes_);
    const bool own_top_frame =
        self->is_frame_token(secret) && self->is_own_origin(webkit_web_view_get_uri(self->view_));
    Result<std::vector<std::string>> ready = error("The bridge message cannot be read.");
    if (calls.oversized) ready = error(self->oversized_message_text_);
    if (calls.text)
        shielded("a bridge call", [&] { ready = self->delegate_->on_calls(*calls.text, own_top_frame); });
    if (!ready) {
        webkit_script_message_reply_return_error_message(reply, ready.error().c_str());
        return TRUE;
    }
    // The batch goes back as data, the JSON text of its list, which the page parses.
    const std::string text = wire_json(json(ready.value()));
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new(text.data(), text.size()),
                                                            &g_bytes_unref);
    GRef<JSCValue> answer(jsc_value_new_string_from_bytes(jsc_value_get_context(value), bytes.get()));
    webkit_script_message_reply_return_value(reply, answer.get());
    return TRUE;
}

#ifdef TAVRINE_TEST_SEAMS
gboolean GtkWebViewApp::on_test_probe_message(WebKitUserContentManager*, JSCValue* value,
                                              WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    auto pending = std::make_shared<PendingReply>(jsc_value_get_context(value), reply);
    char* text = jsc_value_to_json(value, 0);
    std::string message = text ? text : "null";
    g_free(text);
    shielded("a test probe message", [&] {
        self->delegate_->on_test_probe_message(message,
                                               [pending](std::string answer) { pending->answer(answer); });
    });
    // A fault above left the script waiting: it still gets an answer.
    if (!pending->answered() && pending.use_count() == 1) pending->answer("null");
    return TRUE;
}
#endif

#ifdef TAVRINE_TEST_SEAMS
// Reads the frame back from the display, so the picture is what a person saw, the window's own
// ground included, not the web view's idea of its page.
void GtkWebViewApp::on_after_paint(GdkFrameClock*, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    if (self->frames_left_ <= 0 || !self->window_) return;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(self->window_));
    if (!window || !gdk_window_is_viewable(window)) return;
    GRef<GdkPixbuf> frame(gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                     gdk_window_get_height(window)));
    if (!frame.get()) return;
    std::string path = self->frames_folder_ + "/" + self->frames_name_ + "-" +
                       std::to_string(self->frame_number_++) + ".png";
    const bool saved = gdk_pixbuf_save(frame.get(), path.c_str(), "png", nullptr, nullptr);
    --self->frames_left_;
    if (!self->resize_shown_) return;
    const bool at_new_size = saved && gdk_window_get_width(window) == self->resized_to_.first &&
                             gdk_window_get_height(window) == self->resized_to_.second;
    if (at_new_size || self->frames_left_ <= 0)
        shielded("a frame after a resize", [&] { std::exchange(self->resize_shown_, nullptr)(at_new_size); });
}
#endif

gboolean GtkWebViewApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->is_own_origin(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (uri && !g_str_has_prefix(uri, "about:"))
        shielded("an outside address", [&] { self->delegate_->on_external_navigation(uri); });
    return TRUE;
}

Status GtkWebViewApp::open_window(const WebViewOptions& options, WebViewDelegate& delegate) {
    delegate_ = &delegate;
    origin_prefix_ = options.scheme + "://" + options.host + "/";
    if (options.max_message_bytes != 0) max_message_bytes_ = options.max_message_bytes;
    oversized_message_text_ = options.oversized_message_text;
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
    GdkGeometry limits{};
    limits.min_width = options.window.min_width;
    limits.min_height = options.window.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (!options.icon_png.empty()) {
        GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
        if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(options.icon_png.data()),
                                    options.icon_png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader.get(), nullptr)) {
            if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
                GRef<GdkPixbuf> icon(gdk_pixbuf_scale_simple(full, 32, 32, GDK_INTERP_BILINEAR));
                gtk_window_set_icon(window_, icon.get());
            }
        }
    }
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    paint_window_ground(options.window.background);
}

GRef<WebKitWebContext> GtkWebViewApp::create_web_context(const WebViewOptions& options) {
    std::string cache_folder = options.data_folder + "/cache";
    GRef<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", options.data_folder.c_str(),
                                        "base-cache-directory", cache_folder.c_str(), nullptr));
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
    webkit_web_context_register_uri_scheme(context, options.scheme.c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, options.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options.scheme.c_str());
    return GRef<WebKitWebContext>(context);
}

GRef<WebKitUserContentManager> GtkWebViewApp::create_content_manager(const WebViewOptions& options) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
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
    const std::string bridge_script = replace_all(options.user_script, "@TAVRINE_FRAME_TOKEN@", frame_token_);
    WebKitUserScript* bridge =
        webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
#ifdef TAVRINE_TEST_SEAMS
    if (!options.test_probe_script.empty()) {
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "tavrineProbe",
                                                                               nullptr);
        g_signal_connect(content, "script-message-with-reply-received::tavrineProbe",
                         G_CALLBACK(on_test_probe_message), this);
        WebKitUserScript* probe =
            webkit_user_script_new(options.test_probe_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow_list, nullptr);
        webkit_user_content_manager_add_script(content, probe);
        webkit_user_script_unref(probe);
    }
#endif
    return GRef<WebKitUserContentManager>(content);
}

void GtkWebViewApp::create_view(const WebViewOptions& options, WebKitWebContext* context,
                                WebKitUserContentManager* content) {
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    const unsigned char(&ground)[4] = options.window.background;
    GdkRGBA background{ground[0] / 255.0, ground[1] / 255.0, ground[2] / 255.0, ground[3] / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    if (options.trace_load) {
        trace_load_ = options.trace_load;
        g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    }
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, origin_prefix_.c_str());
}

void GtkWebViewApp::show_window([[maybe_unused]] const WebViewOptions& options) {
    gtk_widget_show_all(GTK_WIDGET(window_));
#ifdef TAVRINE_TEST_SEAMS
    if (!options.test_frames_folder.empty()) {
        frames_folder_ = options.test_frames_folder;
        frames_left_ = kFramesKept;
        g_signal_connect(gdk_window_get_frame_clock(gtk_widget_get_window(GTK_WIDGET(window_))),
                         "after-paint", G_CALLBACK(on_after_paint), this);
    }
#endif
    if (trace_load_)
        g_signal_connect(gdk_window_get_frame_clock(gtk_widget_get_window(GTK_WIDGET(window_))),
                         "after-paint", G_CALLBACK(on_first_paint), this);
    gtk_window_present(window_);
}

void GtkWebViewApp::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    const char* step = event == WEBKIT_LOAD_STARTED     ? "load started"
                       : event == WEBKIT_LOAD_COMMITTED ? "load committed"
                       : event == WEBKIT_LOAD_FINISHED  ? "load finished"
                                                        : "load redirected";
    shielded("a load trace", [&] { self->trace_load_(step); });
}

void GtkWebViewApp::on_first_paint(GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<GtkWebViewApp*>(data);
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_first_paint), data);
    shielded("a load trace", [&] { self->trace_load_("first frame"); });
}

}  // namespace

Result<std::unique_ptr<WebViewApp>> WebViewApp::create() {
    if (!gtk_init_check(nullptr, nullptr)) return error("failed to initialise GTK (is a display available?)");
    return std::unique_ptr<WebViewApp>(new GtkWebViewApp());
}

}  // namespace tavrine::platform
