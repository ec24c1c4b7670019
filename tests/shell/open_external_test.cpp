// open_external through the real command table, with stand-in default applications of the test's
// own desktop that record the argument vector they were given.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "support/eventually.h"
#include "support/host/dispatch_client.h"
#include "support/stand_in_desktop.h"
#include "support/temp_env.h"

using tavrine::json;
using namespace tavrine::test;
namespace fs = std::filesystem;

namespace {

// Collects the text of every record file and skips empty ones. mktemp creates a file before printf
// fills it, so an empty file is an application still writing. A set is used because two
// applications may finish in either order.
std::set<std::string> texts_in(const fs::path& folder) {
    std::set<std::string> texts;
    for (const auto& entry : fs::directory_iterator(folder))
        if (auto text = read_file(entry.path()); !text.empty()) texts.insert(text);
    return texts;
}

}  // namespace

TEST(OpenExternal, HandsAllowedAddressesToTheDefaultApplicationAsOneArgumentAndRefusesTheRest) {
    IsolatedHome home;
    StandInDesktop desktop(home.home());
    // The recorder prints its argument count and then each argument, each followed by "|". A URL
    // passed as one argument gives "1|url|"; a URL split at "&" or "?" would raise the count.
    auto records = home.home() / "opened";
    fs::create_directories(records);
    // One file per call: two applications may run at the same time.
    desktop.set_default("recorder", {"x-scheme-handler/https", "x-scheme-handler/mailto"},
                        "printf '%s|' \"$#\" \"$@\" > \"$(mktemp -p '" + records.string() + "')\"");

    DispatchClient host;
    for (const char* url : {"https://tavrine.app/a?b=c&d", "mailto:support@tavrine.app?subject=Help%20me"}) {
        EXPECT_EQ(host.call("open_external", {{"url", url}}).value("ok", json("missing")), nullptr) << url;
    }
    // A file path, a script scheme, a relative path and a shell substitution are all refused
    // before any application runs. The expected set therefore holds only the two allowed URLs.
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "relative/text", "$(touch /tmp/x)"}) {
        EXPECT_EQ(host.call("open_external", {{"url", url}})["error"],
                  "This address cannot be opened: only web, e-mail and telephone addresses can.")
            << url;
    }
    // The host may finish before the launched recorders have written, so the records are waited
    // for afterwards.
    EXPECT_EQ(host.finish(), 0);
    std::set<std::string> expected{"1|https://tavrine.app/a?b=c&d|",
                                   "1|mailto:support@tavrine.app?subject=Help%20me|"};
    EXPECT_TRUE(eventually([&] { return texts_in(records) == expected; }, std::chrono::seconds(30)));
    // Repeats the comparison so that a failure prints the sets that were actually found.
    EXPECT_EQ(texts_in(records), expected);
}

TEST(OpenExternal, AnAddressNoApplicationTakesIsAnErrorNotSuccess) {
    IsolatedHome home;
    StandInDesktop desktop(home.home());
    // Only https is registered, and that application exits successfully without doing anything.
    desktop.set_default("browser", {"x-scheme-handler/https"}, "exit 0");

    DispatchClient host;
    // tel:, http: and mailto: each have no registered application, so each must answer with an
    // error.
    for (const char* url : {"tel:+4912345", "http://localhost:1/", "mailto:a@b.c"}) {
        json answer = host.call("open_external", {{"url", url}});
        EXPECT_TRUE(answer.contains("error")) << url << " " << answer;
    }
    EXPECT_EQ(host.call("open_external", {{"url", "tel:+4912345"}})["error"],
              "No application is set to open tel: addresses.");
    EXPECT_EQ(host.finish(), 0);
}
