#pragma once
// The answer to one page message that waits for its reply.

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace tavrine::platform {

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

}  // namespace tavrine::platform
