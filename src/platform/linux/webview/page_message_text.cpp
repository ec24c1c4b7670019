#include "platform/linux/webview/page_message_text.h"

#include <memory>

namespace tavrine::platform {

namespace {

// The text's length in UTF-16 units, as the page sees it, read without converting the text.
std::optional<double> utf16_length(JSCValue* value) {
    std::unique_ptr<JSCValue, decltype(&g_object_unref)> length(
        jsc_value_object_get_property(value, "length"), &g_object_unref);
    if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
    return jsc_value_to_double(length.get());
}

// A lower bound of the JSON text's length, counting every character it must hold (a unit of a text
// is at least one byte of UTF-8), and stopping as soon as it passes the limit. A list counts a
// byte per element before its elements are visited, so a long list stops it at once; a value met
// twice counts once. Run in the value's own context, where the message's value lives.
constexpr char lower_bound_script[] = R"((function (value, limit) {
  var total = 0;
  var seen = new Set();
  var stack = [value];
  while (stack.length > 0) {
    var item = stack.pop();
    if (typeof item === "string") {
      total += item.length + 2;
    } else if (item === null || typeof item !== "object") {
      total += 1;
    } else if (!seen.has(item)) {
      seen.add(item);
      total += 1;
      if (Array.isArray(item)) {
        total += item.length;
        if (total > limit) return true;
        for (var i = 0; i < item.length; i++) stack.push(item[i]);
      } else {
        var keys = Object.keys(item);
        for (var k = 0; k < keys.length; k++) {
          var member = item[keys[k]];
          var kind = typeof member;
          if (kind === "undefined" || kind === "function" || kind === "symbol") continue;
          total += keys[k].length + 3;
          if (total > limit) return true;
          stack.push(member);
        }
      }
    }
    if (total > limit) return true;
  }
  return false;
}))";

template <typename T>
using GOwned = std::unique_ptr<T, decltype(&g_object_unref)>;

}  // namespace

bool json_text_surely_longer(JSCValue* value, std::size_t max_utf8_bytes) {
    if (!value) return false;
    JSCContext* context = jsc_value_get_context(value);
    GOwned<JSCValue> measure(jsc_context_evaluate(context, lower_bound_script, -1), &g_object_unref);
    bool longer = false;
    if (measure && jsc_value_is_function(measure.get())) {
        GOwned<JSCValue> answer(jsc_value_function_call(measure.get(), JSC_TYPE_VALUE, value, G_TYPE_DOUBLE,
                                                        static_cast<double>(max_utf8_bytes), G_TYPE_NONE),
                                &g_object_unref);
        longer = answer && jsc_value_is_boolean(answer.get()) && jsc_value_to_boolean(answer.get());
    }
    // A measure that threw leaves nothing behind for the page's next message.
    jsc_context_clear_exception(context);
    return longer;
}

PageMessageText read_page_message_text(JSCValue* value, std::size_t max_utf8_bytes) {
    if (!value || !jsc_value_is_string(value)) return {};
    const std::optional<double> units = utf16_length(value);
    if (units && *units > static_cast<double>(max_utf8_bytes)) return {std::nullopt, true};
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(jsc_value_to_string_as_bytes(value),
                                                            &g_bytes_unref);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return {std::string(data ? data : "", size), false};
}

}  // namespace tavrine::platform
