/*
 * Sets up the benchmarks' shared window: a WebKit view whose website data lives under
 * XDG_DATA_HOME or ~/.local/share, a "baseline-app" scheme that answers every request with one
 * page, and a "baseline" message handler with reply. open_baseline_window stores the page in
 * served_page before loading, and on_scheme_request serves it on each request.
 */
#include "baseline_window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <string.h>

/* Set by open_baseline_window and read on every scheme request; the text is not copied, so it must
   outlive the window. */
static const char* served_page;

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    const gint64 size = (gint64)strlen(served_page);
    /* The bytes point at served_page without copying; the stream takes its own reference, so
       dropping ours here leaves them alive. */
    GBytes* bytes = g_bytes_new_static(served_page, (gsize)size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    /* The length given is the text without its terminating NUL. */
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, 200, NULL);
    webkit_uri_scheme_response_set_content_type(response, "text/html");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "text/html");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

/* The window and its web view live as long as the program: what they hold is let go at exit. */
WebKitWebView* open_baseline_window(const char* data_name, const char* page, GCallback on_message) {
    served_page = page;
    const char* data_home = g_getenv("XDG_DATA_HOME");
    /* An unset or empty XDG_DATA_HOME falls back to the home folder: data_name "calls-baseline"
       gives ~/.local/share/calls-baseline/webview, its cache in "cache" below it. */
    char* data_folder = data_home && *data_home ? g_build_filename(data_home, data_name, "webview", NULL)
                                                : g_build_filename(g_get_home_dir(), ".local", "share",
                                                                   data_name, "webview", NULL);
    char* cache_folder = g_build_filename(data_folder, "cache", NULL);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Baseline");
    gtk_window_set_default_size(GTK_WINDOW(window), 460, 860);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_folder, "base-cache-directory", cache_folder, NULL);
    g_free(cache_folder);
    g_free(data_folder);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    webkit_web_context_register_uri_scheme(context, "baseline-app", on_scheme_request, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "baseline-app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "baseline-app");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    /* The detailed signal name below must repeat this handler name, or on_message is never called. */
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "baseline", NULL);
    g_signal_connect(content, "script-message-with-reply-received::baseline", on_message, NULL);

    WebKitWebView* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
    GdkRGBA background = {10 / 255.0, 10 / 255.0, 10 / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    /* Host and path are not looked at: on_scheme_request answers any URI of the scheme with the
       same page. */
    webkit_web_view_load_uri(view, "baseline-app://localhost/");
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    return view;
}
