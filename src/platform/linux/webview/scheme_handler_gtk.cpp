// The page's files, served from the program's own scheme: every request of the page's origin goes
// to the delegate, and every request is finished, or the page would wait for it for ever.
#include <libsoup/soup.h>

#include "platform/linux/webview/gtk_web_view_app.h"

namespace tavrine::platform {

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

}  // namespace tavrine::platform
