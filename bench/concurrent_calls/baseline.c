/* The concurrent-calls benchmark's yardstick: the least a GTK 3 + WebKitGTK 4.1 program needs to
 * answer a page's calls. One 460x860 window; a page from its own scheme with the script named on
 * the command line (rounds.js with its runner's settings) and a message handler with reply, set up
 * as the program's web view sets up its own. Every call is answered at once with the JSON text the
 * program's version operation answers; the page parses it as the program's bridge does. When the
 * rounds are done the page sends their times, which go to standard output as one line
 * `TIMES [..]`, and the program ends. */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static char* page;

static const char page_script[] =
    "const channel = window.webkit.messageHandlers.baseline;"
    "const call = () => channel.postMessage({ kind: 'call' }).then((text) => JSON.parse(text).ok);"
    "window.addEventListener('load', () => setTimeout(() => window.concurrentCallRounds(call).then("
    "  (times) => channel.postMessage({ kind: 'times', times: JSON.stringify(times) }),"
    "  (error) => channel.postMessage({ kind: 'times', times: JSON.stringify(String(error)) })), 1500));";

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    size_t size = strlen(page);
    GBytes* bytes = g_bytes_new_static(page, size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
    webkit_uri_scheme_response_set_status(response, 200, NULL);
    webkit_uri_scheme_response_set_content_type(response, "text/html");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "text/html");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    (void)manager;
    (void)data;
    JSCValue* kind = jsc_value_object_get_property(value, "kind");
    char* text = jsc_value_to_string(kind);
    if (strcmp(text, "call") == 0) {
        JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":\"0.1.1\"}");
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
    } else {
        JSCValue* times = jsc_value_object_get_property(value, "times");
        char* times_text = jsc_value_to_string(times);
        printf("TIMES %s\n", times_text);
        fflush(stdout);
        g_free(times_text);
        g_object_unref(times);
        gtk_main_quit();
    }
    g_free(text);
    g_object_unref(kind);
    return TRUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        fprintf(stderr, "usage: concurrent_calls_baseline SCRIPT\n");
        return 2;
    }
    char* script = NULL;
    if (!g_file_get_contents(argv[1], &script, NULL, NULL)) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    page = g_strconcat("<!doctype html><html><head><meta charset=\"utf-8\"><title>Baseline</title></head>"
                       "<body><p>Baseline</p><script>",
                       script, page_script, "</script></body></html>", NULL);
    g_free(script);
    const char* data_home = g_getenv("XDG_DATA_HOME");
    char* data_folder =
        data_home && *data_home
            ? g_build_filename(data_home, "calls-baseline", "webview", NULL)
            : g_build_filename(g_get_home_dir(), ".local", "share", "calls-baseline", "webview", NULL);
    char* cache_folder = g_build_filename(data_folder, "cache", NULL);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Baseline");
    gtk_window_set_default_size(GTK_WINDOW(window), 460, 860);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_folder, "base-cache-directory", cache_folder, NULL);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    webkit_web_context_register_uri_scheme(context, "baseline-app", on_scheme_request, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "baseline-app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "baseline-app");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "baseline", NULL);
    g_signal_connect(content, "script-message-with-reply-received::baseline", G_CALLBACK(on_message), NULL);

    WebKitWebView* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
    GdkRGBA background = {10 / 255.0, 10 / 255.0, 10 / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "baseline-app://localhost/");
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));

    gtk_main();
    g_object_unref(content);
    g_object_unref(context);
    g_object_unref(data);
    g_free(cache_folder);
    g_free(data_folder);
    g_free(page);
    return 0;
}
