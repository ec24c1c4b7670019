/*
 * Tests live_request and live_port_setting against a FakeLive that answers each request type with
 * a set reply and records the text of every request it receives. The request cases check the exact
 * wire form of a request, that a whole exchange is bounded by exchange_deadline even when each
 * byte arrives in time, and that an answer above max_answer_bytes is refused. The port cases check
 * which setting strings name a port.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "live/live.h"
#include "support/live/fake_live.h"

namespace tavrine::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeLive;
using test::LiveReply;

TEST(LiveRequest, SendsOneCompactKeySortedRequestPerConnection) {
    FakeLive live;
    live.answer("tavrine_undo_group", LiveReply::whole(R"({"result":{"exact":true,"undone":true}})"));

    // Each call uses its own connection, so the fake sees two requests and answers both the same
    // way.
    auto first = live_request("tavrine_undo_group", {{"action", "undo"}}, live.options());
    auto second = live_request("tavrine_undo_group", {{"action", "undo"}}, live.options());

    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)["result"]["undone"], true);
    EXPECT_EQ(second, first);
    // Keys come out sorted ("params" before "type") and with no white space between tokens.
    const std::string expected = R"({"params":{"action":"undo"},"type":"tavrine_undo_group"})";
    EXPECT_EQ(live.requests(), (std::vector<std::string>{expected, expected}));
}

TEST(LiveRequest, GivesUpOnAPeerThatTricklesPastTheDeadline) {
    std::vector<std::string> trickle;
    const std::string answer = R"({"result":{"path":"/sets/a.als"}})";
    // One segment per character: 33 segments sent 80 ms apart.
    for (char c : answer) trickle.emplace_back(1, c);

    FakeLive live;
    // Every byte comes well inside the read time-out, but the whole answer takes almost 3 s.
    live.answer("get_session_path", LiveReply::split(trickle, 80ms));

    LiveRequestOptions options = live.options();
    options.exchange_deadline = 200ms;
    auto started = std::chrono::steady_clock::now();
    // A partial answer cut off by the deadline gives no value at all.
    EXPECT_EQ(live_request("get_session_path", json::object(), options), std::nullopt);
    // Well before the whole answer could have come, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
}

TEST(LiveRequest, RefusesAnAnswerAboveTheSizeLimit) {
    FakeLive live;
    // The path is 10,005 characters, so the answer is well past the 4096-byte limit set below.
    const std::string long_path = "/" + std::string(10'000, 'x') + ".als";
    live.answer("get_session_path",
                LiveReply::whole(R"({"result":{"path":")" + long_path + R"("}})", LiveReply::Then::StayOpen));

    LiveRequestOptions small = live.options();
    small.max_answer_bytes = 4096;
    EXPECT_EQ(live_request("get_session_path", json::object(), small), std::nullopt);

    // With the default limit the same answer is read whole, even though the fake keeps the
    // connection open after it.
    auto whole = live_request("get_session_path", json::object(), live.options());
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ((*whole)["result"]["path"], long_path);
}

TEST(LivePort, IsTheRemoteScriptsUnlessTheTestSettingNamesAPort) {
    // Only plain decimal digits from 1 to 65535 name a port; empty, zero, signs, spaces, trailing
    // text and overflowing values all fall back to 10877.
    const std::vector<std::pair<std::optional<std::string>, uint16_t>> cases = {
        {std::nullopt, 10877},
        {"34567", 34567},
        {"1", 1},
        {"65535", 65535},
        {"", 10877},
        {"0", 10877},
        {"65536", 10877},
        {"-1", 10877},
        {"+80", 10877},
        {" 80", 10877},
        {"80 ", 10877},
        {"80x", 10877},
        {"http", 10877},
        {"99999999999999999999", 10877},
    };
    for (const auto& [setting, expected] : cases)
        EXPECT_EQ(live_port_setting(setting), expected) << setting.value_or("(unset)");
}

}  // namespace
}  // namespace tavrine::live
