#include "platform/linux/webview/page_message_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace tavrine::platform {
namespace {

class PageMessageText : public ::testing::Test {
protected:
    ~PageMessageText() override { g_object_unref(context_); }
    // The value of a JavaScript expression, owned by the test.
    std::shared_ptr<JSCValue> value(const std::string& script) {
        JSCValue* made = jsc_context_evaluate(context_, script.c_str(), -1);
        EXPECT_EQ(jsc_context_get_exception(context_), nullptr) << script;
        return std::shared_ptr<JSCValue>(made, &g_object_unref);
    }
    // The bytes of the value's JSON text, as the window writes it.
    std::size_t json_bytes(JSCValue* v) {
        char* text = jsc_value_to_json(v, 0);
        const std::size_t size = text ? std::strlen(text) : 0;
        g_free(text);
        return size;
    }

    JSCContext* context_ = jsc_context_new();
};

TEST_F(PageMessageText, ATextIsReadWhenItsLengthAllowsAndRefusedUnreadWhenNot) {
    struct Case {
        const char* script;
        std::size_t bound;
        bool oversized;
        std::size_t bytes;  // of the text read, when it is read
    };
    const Case cases[] = {
        {"'a'.repeat(100)", 100, false, 100},
        {"'a'.repeat(101)", 100, true, 0},
        // Past the bound as UTF-8 but not by its length: read, and left to the caller's exact check.
        {"'\\u00e9'.repeat(60)", 100, false, 120},
        {"'\\u00e9'.repeat(101)", 100, true, 0},
        {"'a\\u0000b'", 100, false, 3},
    };
    for (const Case& c : cases) {
        const auto v = value(c.script);
        const auto read = read_page_message_text(v.get(), c.bound);
        EXPECT_EQ(read.oversized, c.oversized) << c.script;
        EXPECT_EQ(read.text.has_value(), !c.oversized) << c.script;
        if (read.text) {
            EXPECT_EQ(read.text->size(), c.bytes) << c.script;
        }
    }
    EXPECT_FALSE(read_page_message_text(value("5").get(), 100).text.has_value()) << "not a text";
}

TEST_F(PageMessageText, AMessageWithinTheBoundIsNeverTakenForALongerOne) {
    // Each at exactly its own JSON size as the bound must go on to be written; one byte less may
    // be refused, and the long ones are.
    for (const char* script : {
             "({kind: 'invoke', name: 'chat_send', args: {message: 'hello'}})",
             "({a: [1, 2.5, null, true, 'x'], b: {c: {d: ''}}, e: undefined, f: function () {}})",
             "[1, , 3, [], {}]",
             "({text: '\\u00e9\\u20ac\\ud83c\\udfb5', quote: '\"\\\\\\n'})",
             "(() => { const shared = {n: 1}; return {one: shared, two: shared, date: new Date(0)}; })()",
             "({})",
             "'plain'",
         }) {
        const auto v = value(script);
        EXPECT_FALSE(json_text_surely_longer(v.get(), json_bytes(v.get()))) << script;
    }
    const auto text = value("({args: {message: 'a'.repeat(1000)}})");
    EXPECT_TRUE(json_text_surely_longer(text.get(), 1000));
    const auto list = value("({args: new Array(5000).fill(0)})");
    EXPECT_TRUE(json_text_surely_longer(list.get(), 5000));
    const auto holes = value("({args: new Array(1e9)})");
    EXPECT_TRUE(json_text_surely_longer(holes.get(), 16 * 1024 * 1024)) << "told by the length alone";
    const auto members =
        value("(() => { const o = {}; for (let i = 0; i < 300; i++) o['k' + i] = i; return o; })()");
    EXPECT_TRUE(json_text_surely_longer(members.get(), 1000));
    const auto cycle = value("(() => { const o = {name: 'x'}; o.self = o; return o; })()");
    EXPECT_FALSE(json_text_surely_longer(cycle.get(), 1000)) << "a value met twice counts once, and ends";
}

}  // namespace
}  // namespace tavrine::platform
