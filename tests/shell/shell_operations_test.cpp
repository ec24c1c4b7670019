// The three lists of the shell's own operations agree: the bodies, the permission table that
// grants them and the bridge script that calls them. And the bodies answer as the page expects.
#include "shell/shell_operations.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/json_text.h"
#include "platform/paths.h"
#include "support/recording_app.h"

using namespace tavrine;
using namespace tavrine::shell;

namespace {

// Parses the permission text built into the program and builds the table from it. Neither the
// parse result nor the from_json result is checked before use, so both tests below expect that
// text to be valid.
Permissions compiled_permissions() {
    return Permissions::from_json(*parse_json_text(permissions_text())).value();
}

// Collects the names into a set, so a name that two bodies share counts once, and the comparison
// below is by membership only.
std::set<std::string> operations_with_a_body() {
    std::set<std::string> names;
    for (const auto& operation : shell_operations()) names.insert(operation.name);
    return names;
}

// A window that answers its queries and remembers what it was asked to do.
class StandInWebView : public platform::WebViewApp {
public:
    Status open_window(const platform::WebViewOptions&, platform::WebViewDelegate&) override { return {}; }
    void run() override {}
    void quit() override {}
    // Runs the work at once on the calling thread, so a body that posts its reply still answers
    // before call_shell_operation returns, which the fixture's call depends on.
    void post(std::function<void()> work) override { work(); }
    void post_when_idle(std::function<void()> work) override { work(); }
    bool on_main_thread() const override { return true; }
    // Reports the delivery as handled straight away, so nothing waits on a page.
    void deliver_to_page(const std::vector<std::string>&, std::function<void()> handled) override {
        handled();
    }
    Status set_always_on_top(bool) override { return {}; }
    Status set_dark_appearance(std::optional<bool>) override { return {}; }
    void restore_show_focus() override {}
    // Records each request it gets, so the last check of the table test can compare the order in
    // which bodies reached the window.
    Status start_dragging() override {
        asked.push_back("drag");
        return {};
    }
    // Records the request, then fails, so the table row for the maximize toggle expects exactly
    // this error text.
    Status toggle_maximize() override {
        asked.push_back("maximize");
        return error("no window manager");
    }
    // These fixed answers are the ones the table rows for is_maximized, is_always_on_top and title
    // expect.
    bool is_maximized() const override { return true; }
    bool is_always_on_top() const override { return false; }
    std::string title() const override { return "Tavrine Studio"; }
    // Records the title it was given and answers a fixed folder synchronously, whatever that title
    // is.
    void choose_folder(const std::string& title,
                       std::function<void(std::optional<std::string>)> done) override {
        asked.push_back("choose " + title);
        done("/home/me/Samples");
    }
    void save_test_screenshot(const std::string&, std::function<void(Status)>) override {}
    void resize_for_test(int, int, std::function<void(bool)>) override {}
    void close_window() override {}
    std::vector<std::string> asked;
};

// Records the program it was asked to start and then fails, so the test can check both the error
// passed back and the path used.
class RestartingApp : public test::RecordingApp {
public:
    Status restart(const std::filesystem::path& program) override {
        restarted.push_back(program);
        return error("the new process could not start");
    }
    std::vector<std::filesystem::path> restarted;
};

// services refers to the four members above it. Members are initialized in declaration order, so
// it must stay declared last.
struct ShellOperationsFixture {
    AppContext context = build_context(compiled_config().value(), embedded_assets()).value();
    StandInWebView webview;
    DeepLinkService deep_links;
    RestartingApp app;
    ShellServices services{context, webview, deep_links, app};

    Result<json> call(const std::string& operation, const json& args = json::object()) {
        std::optional<Result<json>> answer;
        call_shell_operation(services, operation, args, [&](Result<json> r) { answer = std::move(r); });
        if (!answer) return error("no answer");
        return std::move(*answer);
    }
};

}  // namespace

TEST(ShellOperations, ThePermissionTableGrantsExactlyTheOperationsThatHaveABody) {
    EXPECT_EQ(compiled_permissions().operations(), operations_with_a_body());
}

TEST(ShellOperations, TheBridgeScriptCallsOnlyGrantedOperations) {
    const std::string script = bridge_script_text();
    // Matches only calls of the form op("group.name" with a literal, lowercase name. A name built
    // at run time would not be seen here.
    const std::regex call(R"(op\("([a-z_]+\.[a-z_]+)\")");
    const Permissions permissions = compiled_permissions();
    std::set<std::string> called;
    for (std::sregex_iterator it(script.begin(), script.end(), call), end; it != end; ++it)
        called.insert((*it)[1].str());
    EXPECT_EQ(called,
              (std::set<std::string>{"app.version", "deep_link.get_current", "dialog.open", "opener.open_url",
                                     "window.start_dragging", "window.toggle_maximize"}));
    // Every name the script calls must also be allowed by the compiled table, checked with the
    // same arguments for each name.
    for (const auto& operation : called)
        EXPECT_TRUE(permissions.allows(operation, "main", true)) << operation;
}

TEST(ShellOperations, EachBodyAnswersWhatThePageAskedFor) {
    ShellOperationsFixture f;
    // Sets the current link, which deep_link.get_current returns as a one-element array.
    f.deep_links.set_current({"tavrine-studio://auth-callback#a"});
    const struct {
        const char* operation;
        json args;
        Result<json> answer;
    } rows[] = {
        {"app.version", json::object(), json("0.1.1")},
        {"app.name", json::object(), json("Tavrine Studio")},
        {"app.identifier", json::object(), json("app.tavrine-studio.studio")},
        {"event.listen", json::object(), json(nullptr)},
        {"window.is_maximized", json::object(), json(true)},
        {"window.is_always_on_top", json::object(), json(false)},
        {"window.title", json::object(), json("Tavrine Studio")},
        {"window.start_dragging", json::object(), json(nullptr)},
        {"window.internal_toggle_maximize", json::object(), error("no window manager")},
        {"dialog.open", {{"directory", true}, {"title", "Choose a sample folder"}}, json("/home/me/Samples")},
        {"dialog.open", json::object(), error("Only a folder can be chosen here.")},
        {"deep_link.get_current", json::object(), json{"tavrine-studio://auth-callback#a"}},
        {"opener.open_url", {{"url", "https://tavrine.app"}}, json(nullptr)},
        {"opener.open_url", {{"url", "file:///etc/passwd"}}, error("The page may not call opener.open_url.")},
        {"process.exit", {{"code", 3}}, json(nullptr)},
        {"process.restart", json::object(), error("the new process could not start")},
        {"window.set_title", json::object(), error("The page may not call window.set_title.")},
    };
    // The row's ok flag is compared first, and a mismatch stops that row. Only then are the values
    // or error texts compared; SCOPED_TRACE names the failing row.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.operation) + " " + row.args.dump());
        auto answer = f.call(row.operation, row.args);
        ASSERT_EQ(answer.ok(), row.answer.ok()) << (answer.ok() ? answer->dump() : answer.error());
        if (answer.ok())
            EXPECT_EQ(*answer, *row.answer);
        else
            EXPECT_EQ(answer.error(), row.answer.error());
    }
    // There is a single "choose" entry, so the dialog.open row without directory set was refused
    // before the window was asked anything.
    EXPECT_EQ(f.webview.asked,
              (std::vector<std::string>{"drag", "maximize", "choose Choose a sample folder"}));
    // Only the https address reached the app; the file address was refused first.
    EXPECT_EQ(f.app.opened, std::vector<std::string>{"https://tavrine.app"});
    EXPECT_EQ(f.app.exit_status, 3);
    EXPECT_EQ(f.app.restarted, std::vector<std::filesystem::path>{platform::executable_path().value()});
}
