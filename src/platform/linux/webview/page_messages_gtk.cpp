// The page's bridge messages: who sent them (the window's secret, the page's origin) and whether
// they can be within the bound, told before a message is read, since reading a huge one alone
// held the main thread for seconds.
#include <memory>

#include "core/constant_time.h"
#include "core/json_text.h"
#include "platform/linux/webview/gtk_web_view_app.h"
#include "platform/linux/webview/pending_reply.h"

namespace tavrine::platform {

namespace {

// The page's text at `index` of a list, read only when its length lets it be within
// `max_bytes`: reading a text far past it alone held the main thread for seconds.
PageMessageText bounded_text_at(JSCValue* list, guint index, std::size_t max_bytes) {
    if (!jsc_value_is_array(list)) return {};
    GRef<JSCValue> item(jsc_value_object_get_property_at_index(list, index));
    return read_page_message_text(item.get(), max_bytes);
}

}  // namespace

bool GtkWebViewApp::is_frame_token(const std::optional<std::string>& text) const {
    return text && equal_in_constant_time(frame_token_, *text);
}

bool GtkWebViewApp::take_frame_token(JSCValue* message) const {
    if (!jsc_value_is_object(message)) return false;
    GRef<JSCValue> frame(jsc_value_object_get_property(message, "frame"));
    const bool carried = is_frame_token(read_page_message_text(frame.get(), frame_token_.size()).text);
    jsc_value_object_delete_property(message, "frame");
    return carried;
}

bool GtkWebViewApp::surely_oversized(JSCValue* message) const {
    return max_message_bytes_ != std::numeric_limits<std::size_t>::max() &&
           json_text_surely_longer(message, max_message_bytes_);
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

}  // namespace tavrine::platform
