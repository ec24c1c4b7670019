/* The start-up benchmark's yardstick: the least a GTK 3 + WebKitGTK 4.1 program needs to show a
 * page from its own scheme and talk to it. One 460x860 window; the scheme, its security flags, the
 * website data folders and the message handler with reply are set up as the program's web view
 * sets up its own. The page's one script posts a message at once; its reply handler marks the
 * page booted and says so. Each moment is one line on standard output:
 *   first-message   the native side got the page's first message
 *   booted          the page has its answer and marked itself booted
 * Website data goes below $XDG_DATA_HOME (or ~/.local/share), as the program's does. */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Baseline</title></head>"
    "<body><p>Baseline</p><script>"
    "window.webkit.messageHandlers.baseline.postMessage({kind: \"hello\"}).then((answer) => {"
    "  document.documentElement.dataset.booted = \"true\";"
    "  window.webkit.messageHandlers.baseline.postMessage({kind: \"booted\", answer});"
    "});"
    "</script></body></html>";

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    GBytes* bytes = g_bytes_new_static(page, sizeof page - 1);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)(sizeof page - 1));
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
    if (strcmp(text, "hello") == 0) {
        printf("first-message\n");
        fflush(stdout);
        JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":{}}");
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
    } else {
        printf("booted\n");
        fflush(stdout);
        JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
    }
    g_free(text);
    g_object_unref(kind);
    return TRUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const char* data_home = g_getenv("XDG_DATA_HOME");
    char* data_folder =
        data_home && *data_home
            ? g_build_filename(data_home, "startup-baseline", "webview", NULL)
            : g_build_filename(g_get_home_dir(), ".local", "share", "startup-baseline", "webview", NULL);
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
    return 0;
}
