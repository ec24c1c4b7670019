/*
 * Drives the headless host through a DispatchClient that writes request lines and reads the JSON
 * answer lines it prints. Each answer carries the request's id with either "ok" or "error". The
 * first test shows that answers come back as each request finishes rather than in sending order.
 * The other two show that oversized, malformed or incomplete lines are each refused with one error
 * line and the host keeps serving the lines after them.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/bridge.h"
#include "support/host/dispatch_client.h"
#include "support/temp_env.h"

using tavrine::json;
using tavrine::test::DispatchClient;
using tavrine::test::IsolatedHome;

TEST(HeadlessHost, AnswersEachRequestAsItFinishes) {
    IsolatedHome home;
    // The first asynchronous request is held until the test releases it; the three after it must
    // be answered meanwhile.
    auto release = home.home() / "release-list-snapshots";
    DispatchClient host(
        {}, {"TAVRINE_TEST_FAULTS=" +
             json{{"list_snapshots", {{"until_file", release.string()}, {"fail", "late"}}}}.dump()});
    // All four are sent before any answer is read, so the order in which answers appear shows
    // which requests were held.
    int slow = host.send("list_snapshots");
    int quick = host.send("snapshot_projects");
    int sync = host.send("set_always_on_top", {{"on", true}});
    int unknown = host.send("no_such_command");
    EXPECT_EQ(host.answer(quick), (json{{"id", quick}, {"ok", {{"projects", json::array()}, {"total", 0}}}}));
    EXPECT_EQ(host.answer(sync), (json{{"id", sync}, {"ok", nullptr}}));
    EXPECT_EQ(host.answer(unknown), (json{{"id", unknown}, {"error", "Command no_such_command not found"}}));
    // Three lines means quick, sync and unknown were answered and the held list_snapshots was not.
    ASSERT_EQ(host.lines().size(), 3u) << "the held request was answered before it was released";

    tavrine::test::write_file(release, "");
    EXPECT_EQ(host.answer(slow), (json{{"id", slow}, {"ok", {{"snapshots", json::array()}}}}));
    // The released request's answer is the last line, after the three sent behind it.
    EXPECT_EQ(host.lines().back()["id"], slow);
    EXPECT_EQ(host.finish(), 0);
}

TEST(HeadlessHost, ALineLongerThanTheBridgesLimitIsRefusedAndTheNextOneServed) {
    IsolatedHome home;
    DispatchClient host;
    const std::string refusal = "A request is one JSON object with \"id\", \"cmd\" and \"args\".";
    // One byte over the limit is refused as too large, unread; one at the limit is read.
    host.send_line(std::string(tavrine::shell::max_page_message_bytes + 1, 'x'));
    // A line at the limit is read, but a run of 'x' is not JSON, so it gets the general refusal
    // with a null id.
    host.send_line(std::string(tavrine::shell::max_page_message_bytes, 'x'));
    const int after = host.send("set_appearance", {{"mode", 7}});
    // An integer mode is an invalid argument, so this is an error, but any answer at all shows the
    // host read on.
    EXPECT_TRUE(host.answer(after).contains("error")) << "the request after them is served";
    EXPECT_EQ(host.finish(), 0);
    ASSERT_EQ(host.lines().size(), 3u);
    EXPECT_EQ(host.lines()[0], (json{{"id", nullptr}, {"error", tavrine::shell::oversized_message_text}}));
    EXPECT_EQ(host.lines()[1], (json{{"id", nullptr}, {"error", refusal}}));
}

TEST(HeadlessHost, RefusesALineThatIsNotARequestAndGoesOn) {
    IsolatedHome home;
    DispatchClient host;
    const std::string refusal = "A request is one JSON object with \"id\", \"cmd\" and \"args\".";
    // The second of each pair is the id expected in the refusal: null when no object can be
    // parsed, and the request's own id when the object parses but "cmd" is missing or not a
    // string.
    const std::vector<std::pair<std::string, json>> lines = {
        {"not json", nullptr},
        {R"([{"id": 7, "cmd": "engine_status"}])", nullptr},
        {R"({"id": 8, "cmd": "engine_status")", nullptr},  // cut short
        {R"({"id": 9})", 9},
        {R"({"id": 10, "cmd": 5})", 10},
        {R"({"id": 11, "cmd": null, "args": {}})", 11},
    };
    for (const auto& [line, id] : lines) host.send_line(line);
    // Blank lines are skipped without an answer.
    host.send_line("");
    host.send_line(" \t\r");
    int after = host.send("set_appearance", {{"mode", 7}});
    EXPECT_EQ(
        host.answer(after)["error"],
        "invalid args `mode` for command `set_appearance`: invalid type: integer `7`, expected a string");
    EXPECT_EQ(host.finish(), 0);

    // Every line but the last, which answers `after`, is a refusal in sending order; the blank
    // lines added none.
    std::vector<json> refused(host.lines().begin(), host.lines().end() - 1);
    std::vector<json> expected;
    for (const auto& [line, id] : lines) expected.push_back({{"id", id}, {"error", refusal}});
    EXPECT_EQ(refused, expected);
}
