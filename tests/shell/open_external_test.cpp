// open_external through the real command table, with a stand-in xdg-open first on PATH that
// records the argument vector it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "support/host/dispatch_client.h"
#include "support/temp_env.h"

using tavrine::json;
using namespace tavrine::test;

TEST(OpenExternal, HandsAllowedAddressesToTheOpenerAsOneArgumentAndRefusesTheRest) {
    IsolatedHome home;
    auto bin = home.home() / "bin";
    auto records = home.home() / "opened";
    std::filesystem::create_directories(records);
    // One file per call: two openers may run at the same time.
    write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$(mktemp -p '" + records.string() + "')\"\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    ScopedEnv path{{"PATH", bin.string() + ":" + std::getenv("PATH")}};

    DispatchClient host;
    for (const char* url : {"https://tavrine.app/a?b=c&d", "mailto:support@tavrine.app?subject=Help%20me"}) {
        EXPECT_EQ(host.call("open_external", {{"url", url}}).value("ok", json("missing")), nullptr) << url;
    }
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "relative/text", "$(touch /tmp/x)"}) {
        EXPECT_EQ(host.call("open_external", {{"url", url}})["error"],
                  "This address cannot be opened: only web, e-mail and telephone addresses can.")
            << url;
    }
    EXPECT_EQ(host.finish(), 0);
    std::set<std::string> opened;
    for (int i = 0; i < 250 && opened.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        opened.clear();
        for (const auto& entry : std::filesystem::directory_iterator(records))
            if (auto text = read_file(entry.path()); !text.empty()) opened.insert(text);
    }
    EXPECT_EQ(opened, (std::set<std::string>{"1|https://tavrine.app/a?b=c&d|", "1|mailto:support@tavrine.app?subject=Help%20me|"}));
}
