/*
 * Tests the bridge that carries page messages to commands and shell operations, plus the
 * application configuration and the page it serves. Each bridge test wires a Bridge to the
 * fixture's dispatcher, a RecordingOperations and the permission table parsed from
 * permissions_text(). The tests then check which operations reach RecordingOperations and what
 * answer comes back. Single messages go through handle and answer through one callback. Lists go
 * through handle_calls, which returns the call numbers it took and answers each one under its
 * number. The configuration tests read the compiled configuration text and check that any member
 * of the wrong type is refused.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <regex>
#include <utility>
#include <vector>

#include "dispatcher_fixture.h"
#include "shell/app_context.h"
#include "support/semantic_version_cases.h"

using namespace tavrine;
using namespace tavrine::shell;

namespace {

// Answers every operation at once, in the caller's thread, with "done <operation>". The answer
// shows that the call got through, and `called` records the order in which the bridge passed
// operations on.
class RecordingOperations : public ShellOperations {
public:
    void call(const std::string& operation, const json&, std::function<void(Result<json>)> done) override {
        called.push_back(operation);
        done(json("done " + operation));
    }
    std::vector<std::string> called;
};

// Each send builds a new Bridge for the given window and content origin, so one message cannot
// change how the next is handled.
struct BridgeFixture : test::DispatcherFixture {
    RecordingOperations operations;
    Permissions permissions = Permissions::from_json(*parse_json_text(permissions_text())).value();

    json send(const json& message, bool local = true, const std::string& window = "main") {
        Bridge bridge(dispatcher, operations, permissions, window);
        // Blocks until the bridge answers. A promise takes one value, so a second answer to the
        // same message would throw std::future_error instead of being lost.
        std::promise<std::string> answered;
        bridge.handle(message.dump(), local, [&](std::string text) { answered.set_value(text); });
        return json::parse(answered.get_future().get());
    }
};

}  // namespace

TEST(Bridge, ThePermissionTableOpensOnlyWhatThePageUses) {
    BridgeFixture f;
    for (const char* granted : {"app.version", "window.start_dragging", "window.toggle_maximize",
                                "dialog.open", "deep_link.get_current", "opener.open_url", "event.listen"}) {
        // The seven granted operations each reach RecordingOperations, which is why the count
        // checked at the end is 7.
        EXPECT_EQ(f.send({{"kind", "op"}, {"op", granted}}), (json{{"ok", std::string("done ") + granted}}))
            << granted;
    }
    for (const char* refused :
         {"window.set_title", "window.set_size", "window.set_always_on_top", "window.set_theme",
          "dialog.message", "dialog.ask", "dialog.confirm", "dialog.save", "log.log", "opener.open_path",
          "webview.clear_all_browsing_data"}) {
        EXPECT_EQ(f.send({{"kind", "op"}, {"op", refused}}),
                  (json{{"error", std::string("The page may not call ") + refused + "."}}))
            << refused;
    }
    // Only the granted operations were passed on. The eleven refused ones never reached the
    // operations, which shows the permission check runs before dispatch.
    EXPECT_EQ(f.operations.called.size(), 7u);
}

TEST(Bridge, OtherWindowsAndRemoteContentGetNothing) {
    BridgeFixture f;
    // Both the window name "second" and non-local content are refused for an operation that is
    // granted to "main".
    EXPECT_TRUE(f.send({{"kind", "op"}, {"op", "app.version"}}, true, "second").contains("error"));
    EXPECT_TRUE(f.send({{"kind", "op"}, {"op", "app.version"}}, false).contains("error"));
    // Commands, which need no grant from local content, are still refused when the content is not
    // local.
    EXPECT_TRUE(f.send({{"kind", "invoke"}, {"name", "set_appearance"}, {"args", {{"mode", "dark"}}}}, false)
                    .contains("error"));
    EXPECT_TRUE(f.operations.called.empty());
}

TEST(Bridge, EveryCommandPassesWithoutAGrant) {
    BridgeFixture f;
    // Invoked commands skip the permission table. The dispatcher alone decides, and it answers an
    // unknown name or a wrongly typed argument with its own sentence.
    EXPECT_EQ(f.send({{"kind", "invoke"}, {"name", "set_appearance"}, {"args", {{"mode", "dark"}}}}),
              (json{{"ok", nullptr}}));
    EXPECT_EQ(f.send({{"kind", "invoke"}, {"name", "no_such"}}),
              (json{{"error", "Command no_such not found"}}));
    EXPECT_EQ(
        f.send({{"kind", "invoke"}, {"name", "set_appearance"}, {"args", {{"mode", 1}}}})["error"],
        "invalid args `mode` for command `set_appearance`: invalid type: integer `1`, expected a string");
    // A message that is valid JSON but not an object gets the same sentence as unreadable text.
    EXPECT_EQ(f.send(json::array()), (json{{"error", "The bridge message cannot be read."}}));
}

TEST(Bridge, FieldsOfTheWrongTypeAreRefusedWithASentence) {
    BridgeFixture f;
    const struct {
        json message;
        const char* answer;
    } cases[] = {
        {{{"kind", 5}}, "The bridge message cannot be read."},
        {{{"kind", nullptr}}, "The bridge message cannot be read."},
        {{{"kind", {"op"}}}, "The bridge message cannot be read."},
        {{{"kind", {{"op", 1}}}}, "The bridge message cannot be read."},
        {{{"kind", "invoke"}, {"name", 5}}, "The bridge message names no command."},
        {{{"kind", "op"}, {"op", json::array()}}, "The bridge message names no operation."},
    };
    // EXPECT_NO_THROW guards against the bridge reading a wrongly typed field through a throwing
    // accessor. Each such message must instead end in its sentence.
    for (const auto& row : cases) {
        json answer;
        EXPECT_NO_THROW(answer = f.send(row.message)) << row.message;
        EXPECT_EQ(answer, (json{{"error", row.answer}})) << row.message;
    }
    EXPECT_TRUE(f.operations.called.empty());
}

TEST(Bridge, ALocalContentRuleThatIsNotTrueOrFalseIsRefused) {
    const json table = {{"windows", {"main"}}, {"permissions", {"app.version"}}};
    // Only a JSON boolean is accepted. A string, a number and an array are all refused with the
    // same sentence.
    for (const json& wrong : {json("yes"), json(1), json::array()}) {
        json rule = table;
        rule["local_content_only"] = wrong;
        EXPECT_EQ(Permissions::from_json(rule).error(),
                  "The permission table's local-content rule is not true or false.");
    }
}

TEST(AppContext, BuildsFromTheCompiledConfiguration) {
    auto config = compiled_config();
    ASSERT_TRUE(config.ok()) << config.error();
    auto context = run_context_thread(*config, embedded_assets());
    ASSERT_TRUE(context.ok()) << context.error();
    EXPECT_EQ(context->config.version, "0.1.1");
    EXPECT_EQ(context->config.identifier, "app.tavrine-studio.studio");
    EXPECT_EQ(context->config.window.settings.width, 460);
    EXPECT_EQ(context->config.window.settings.min_height, 420);
    EXPECT_EQ(context->config.deep_link_schemes, std::vector<std::string>{"tavrine-studio"});
    // The configured policy: the page's own files run, and no inline script.
    const std::string& policy = context->config.content_security_policy;
    // rfind with position 0 checks that the policy starts with these two directives, so no other
    // source comes before 'self'.
    EXPECT_EQ(policy.rfind("default-src 'self'; script-src 'self'; ", 0), 0u) << policy;
    // The policy must contain no brace character at all.
    EXPECT_EQ(policy.find('{'), std::string::npos) << policy;
    EXPECT_NE(policy.find("; frame-ancestors 'none'"), std::string::npos) << policy;
    for (const auto& row : test::semantic_version_cases)
        EXPECT_EQ(is_semantic_version(row.text), row.valid) << row.text;
}

// One reading for every caller: a member of the wrong type is refused, never read one way by one
// caller and skipped by another.
TEST(AppContext, AConfigurationWithAMemberOfTheWrongTypeIsRefused) {
    const json good = json::parse(app_config_text());
    ASSERT_TRUE(read_compiled_config(good.dump()).ok());
    const struct {
        const char* pointer;
        json wrong;
    } rows[] = {
        {"/deep_link/schemes", "tavrine-studio"},
        {"/deep_link/schemes", {"tavrine-studio", 7}},
        {"/deep_link", json::array()},
        {"/identifier", 1},
        {"/updater/active", "yes"},
        {"/window/width", "460"},
        {"/content_security_policy", nullptr},
    };
    for (const auto& row : rows) {
        json config = good;
        // A JSON pointer on a non-const json replaces the member, or creates it if missing. Each
        // row therefore changes exactly one member of a configuration that is otherwise known to
        // be good.
        config[json::json_pointer(row.pointer)] = row.wrong;
        auto read = read_compiled_config(config.dump());
        ASSERT_FALSE(read.ok()) << row.pointer << " " << row.wrong;
        EXPECT_EQ(read.error(), "The application configuration cannot be read.");
    }
    // Empty text, a top-level array and truncated JSON all get the same sentence as a member of
    // the wrong type.
    for (const char* text : {"", "[]", "{"})
        EXPECT_EQ(read_compiled_config(text).error(), "The application configuration cannot be read.");
    json unversioned = good;
    // A version that is readable but not semantic gets its own sentence, naming the version,
    // instead of the generic one.
    unversioned["version"] = "1.2";
    EXPECT_EQ(read_compiled_config(unversioned.dump()).error(), "the version 1.2 is not a semantic version");
}

// The policy admits no inline script, so the page must hold none: not in a script element, not
// in a handler attribute.
TEST(AppContext, TheServedPageHoldsNoInlineScriptOrHandler) {
    const AssetTable assets(embedded_assets());
    auto page = assets.serve("/");
    ASSERT_TRUE(page) << "no index.html";
    ASSERT_EQ(page->path, "/index.html");
    std::string html;
    // The page is lowercased so that upper- or mixed-case tags and attributes are matched by the
    // lowercase searches below.
    for (unsigned char c : page->bytes) html += static_cast<char>(std::tolower(c));
    // Comments are removed first so that commented-out markup is not checked. A comment with no
    // closing marker erases everything to the end of the page.
    for (size_t open; (open = html.find("<!--")) != std::string::npos;) {
        const size_t end = html.find("-->", open);
        html.erase(open, end == std::string::npos ? std::string::npos : end + 3 - open);
    }
    int scripts = 0;
    // Each script element must name src in its opening tag and have its closing tag right after
    // the '>', so its body is empty. The search resumes at "</script", which "<script" does not
    // match.
    for (size_t at = 0; (at = html.find("<script", at)) != std::string::npos; ++scripts) {
        const size_t body = html.find('>', at);
        const size_t close = html.find("</script", at);
        ASSERT_TRUE(body != std::string::npos && close != std::string::npos && body < close);
        const std::string element = html.substr(at, close - at);
        EXPECT_TRUE(std::regex_search(html.substr(at, body - at), std::regex("\\ssrc\\s*=")))
            << "an inline script: " << element;
        EXPECT_EQ(close, body + 1) << "a script element with a body: " << element;
        at = close;
    }
    // Two or more script elements must be found, so the loop cannot pass just because it read
    // nothing.
    EXPECT_GE(scripts, 2) << "the page's script elements were read";
    // Anchored at "<" followed by a letter, so closing tags and "<!" markup are skipped. An
    // attribute such as " onclick=" preceded by whitespace counts as a handler.
    const std::regex handler("^<[a-z][^>]*\\son[a-z]+\\s*=");
    for (size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
        // When a '<' has no later '>', substr takes the rest of the page as the tag.
        const std::string tag = html.substr(at, html.find('>', at) - at);
        EXPECT_FALSE(std::regex_search(tag, handler)) << "a handler: " << tag;
    }
    EXPECT_EQ(html.find("javascript:"), std::string::npos);
}

TEST(Bridge, AnOversizedMessageIsRefusedBeforeItIsRead) {
    BridgeFixture f;
    Bridge bridge(f.dispatcher, f.operations, f.permissions, "main");
    auto answer_to = [&](const std::string& text) {
        std::promise<std::string> answered;
        bridge.handle(text, true, [&](std::string answer) { answered.set_value(answer); });
        return json::parse(answered.get_future().get());
    };
    // A well-formed operation padded to the bound is read; one byte more is not.
    const std::string head = R"({"kind":"op","op":"app.version","pad":")";
    const std::string tail = R"("})";
    // The head is 39 characters and the tail 2, so the padding is the bound minus 41. This makes
    // the whole text exactly max_page_message_bytes long, and the bound is inclusive.
    std::string at_bound = head + std::string(max_page_message_bytes - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(at_bound.size(), max_page_message_bytes);
    EXPECT_EQ(answer_to(at_bound), (json{{"ok", "done app.version"}}));
    std::string past_bound =
        head + std::string(max_page_message_bytes + 1 - head.size() - tail.size(), 'a') + tail;
    EXPECT_EQ(answer_to(past_bound),
              (json{{"error", "This request is too large for Tavrine Studio to read."}}));
    // The oversized message never reached the operations, so it is refused before it is parsed or
    // dispatched.
    EXPECT_EQ(f.operations.called, std::vector<std::string>{"app.version"});
}

namespace {

// What handle_calls answered, in the order it answered: [call, answer as JSON].
struct CallsAnswered {
    // The lock keeps `answers` consistent if the bridge answers from more than one thread. The
    // callback captures this object, so it must outlive every answer.
    std::mutex mutex;
    std::vector<std::pair<std::string, json>> answers;
    Bridge::CallAnswer record() {
        return [this](const std::string& call, std::string text) {
            std::lock_guard hold(mutex);
            answers.emplace_back(call, json::parse(text));
        };
    }
};

}  // namespace

TEST(Bridge, EachCallOfAListIsAnsweredOnceUnderItsOwnNumberInTheListsOrder) {
    BridgeFixture f;
    Bridge bridge(f.dispatcher, f.operations, f.permissions, "main");
    CallsAnswered answered;
    const json calls = json::array({
        {{"call", "p-1"}, {"kind", "op"}, {"op", "app.version"}},
        {{"call", "p-2"}, {"kind", "op"}, {"op", "window.set_title"}},
        {{"call", "p-3"}, {"kind", "invoke"}, {"name", "set_appearance"}, {"args", {{"mode", "dark"}}}},
        {{"call", "p-4"}, {"kind", 5}},
        {{"call", "p-5"}, {"kind", "op"}, {"op", "deep_link.get_current"}},
    });
    // Every entry that carries a usable call number is taken and answered, even one whose kind
    // cannot be read (p-4) or a refused operation (p-2).
    const auto taken = bridge.handle_calls(calls.dump(), true, answered.record());
    ASSERT_TRUE(taken.ok());
    EXPECT_EQ(taken.value(), (std::vector<std::string>{"p-1", "p-2", "p-3", "p-4", "p-5"}));
    // Answers come back in the list's order, each under its own number. Refusals sit among the
    // successes instead of ending the list.
    EXPECT_EQ(answered.answers, (std::vector<std::pair<std::string, json>>{
                                    {"p-1", {{"ok", "done app.version"}}},
                                    {"p-2", {{"error", "The page may not call window.set_title."}}},
                                    {"p-3", {{"ok", nullptr}}},
                                    {"p-4", {{"error", "The bridge message cannot be read."}}},
                                    {"p-5", {{"ok", "done deep_link.get_current"}}},
                                }));
    EXPECT_EQ(f.operations.called, (std::vector<std::string>{"app.version", "deep_link.get_current"}));
}

TEST(Bridge, ACallWithoutAUsableNumberIsPassedOverAndTheRestAnswered) {
    const struct {
        const char* name;
        json call;
    } cases[] = {
        {"no number", json::object()},
        {"a number that is not a text", {{"call", 7}}},
        {"an empty number", {{"call", ""}}},
        {"a number longer than the bound", {{"call", std::string(max_call_number_bytes + 1, 'n')}}},
        {"a call that is not an object", json::array({"call", "p-9"})},
    };
    for (const auto& c : cases) {
        BridgeFixture f;
        Bridge bridge(f.dispatcher, f.operations, f.permissions, "main");
        CallsAnswered answered;
        json strange = c.call;
        // The operation is merged in only when the entry is an object. The array case stays an
        // array, so it has no call field at all.
        if (strange.is_object()) strange.update({{"kind", "op"}, {"op", "window.toggle_maximize"}});
        const json calls = json::array(
            {strange,
             {{"call", std::string(max_call_number_bytes, 'k')}, {"kind", "op"}, {"op", "app.version"}}});
        const auto taken = bridge.handle_calls(calls.dump(), true, answered.record());
        ASSERT_TRUE(taken.ok()) << c.name;
        // The entry without a usable number is neither returned nor answered. toggle_maximize,
        // though granted, never reaches the operations.
        EXPECT_EQ(taken.value(), std::vector<std::string>{std::string(max_call_number_bytes, 'k')}) << c.name;
        EXPECT_EQ(answered.answers,
                  (std::vector<std::pair<std::string, json>>{
                      {std::string(max_call_number_bytes, 'k'), {{"ok", "done app.version"}}}}))
            << c.name;
        EXPECT_EQ(f.operations.called, std::vector<std::string>{"app.version"}) << c.name;
    }
}

TEST(Bridge, AListThatCannotBeReadIsRefusedWholeWithASentence) {
    const std::string head = R"([{"call":"p-1","kind":"op","op":"app.version","pad":")";
    const std::string tail = R"("}])";
    const struct {
        const char* name;
        std::string text;
        const char* refusal;
    } cases[] = {
        {"not JSON", R"([{"call":"p-1","kind":"op","op":"app.version"})", unreadable_message_text},
        {"an object, not a list", R"({"call":"p-1","kind":"op","op":"app.version"})",
         unreadable_message_text},
        {"past the size bound",
         head + std::string(max_page_message_bytes + 1 - head.size() - tail.size(), 'a') + tail,
         oversized_message_text},
    };
    for (const auto& c : cases) {
        BridgeFixture f;
        Bridge bridge(f.dispatcher, f.operations, f.permissions, "main");
        CallsAnswered answered;
        // A list refused as a whole returns its sentence as the error of handle_calls. No entry is
        // answered and nothing is dispatched.
        const auto handled = bridge.handle_calls(c.text, true, answered.record());
        ASSERT_FALSE(handled.ok()) << c.name;
        EXPECT_EQ(handled.error(), c.refusal) << c.name;
        EXPECT_TRUE(answered.answers.empty()) << c.name;
        EXPECT_TRUE(f.operations.called.empty()) << c.name;
    }
}

TEST(Bridge, AListFromOtherContentHasItsCommandsRefused) {
    BridgeFixture f;
    Bridge bridge(f.dispatcher, f.operations, f.permissions, "main");
    CallsAnswered answered;
    const json calls = json::array({
        {{"call", "x-1"}, {"kind", "invoke"}, {"name", "set_appearance"}, {"args", {{"mode", "dark"}}}},
        {{"call", "x-2"}, {"kind", "op"}, {"op", "app.version"}},
    });
    // Non-local content still gets each entry answered, but the command is refused with a sentence
    // naming the program. The operation gets the ordinary permission refusal.
    ASSERT_TRUE(bridge.handle_calls(calls.dump(), false, answered.record()).ok());
    EXPECT_EQ(answered.answers, (std::vector<std::pair<std::string, json>>{
                                    {"x-1", {{"error", "This page may not call Tavrine Studio."}}},
                                    {"x-2", {{"error", "The page may not call app.version."}}},
                                }));
    EXPECT_TRUE(f.operations.called.empty());
}
