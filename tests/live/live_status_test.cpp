/*
 * Tests live_status, which sends one get_session_info probe and reports {"connected", "tempo",
 * "tracks"} taken from the answer's result tempo and track_count. Missing fields become null, and
 * a null result still counts as connected. No listener, no result key, two JSON values, non-JSON
 * text, silence or a close without data all give {"connected":false}. Each case also checks the
 * timing: only a peer that stays silent and keeps the connection open may hold the probe for a
 * full live_read_timeout.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/json_text.h"
#include "live/live.h"
#include "support/live/fake_live.h"

namespace tavrine::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeLive;
using test::LiveReply;

// The exact text every fake must receive: empty params and sorted keys.
constexpr const char* probe_request = R"({"params":{},"type":"get_session_info"})";

struct StatusCase {
    const char* name;
    std::optional<LiveReply> reply;  // nothing: no Live listens at all
    const char* expected;
};

TEST(AbletonStatus, AnswersWhatLiveSaysOrDisconnected) {
    test::IsolatedHome home;  // where no fake listens, nothing does
    const StatusCase cases[] = {
        {"nothing listening", std::nullopt, R"({"connected":false})"},
        {"answer split, connection kept open",
         LiveReply::split({R"({"status":"success","res)", R"(ult":{"tempo":98.5,"track_count":8}})"}, 100ms),
         R"({"connected":true,"tempo":98.5,"tracks":8})"},
        {"answer with trailing white space, connection kept open",
         LiveReply::whole(R"({"result":{"tempo":120,"track_count":3}})"
                          "\n  ",
                          LiveReply::Then::StayOpen),
         R"({"connected":true,"tempo":120,"tracks":3})"},
        {"tempo only", LiveReply::whole(R"({"result":{"tempo":120.0}})"),
         R"({"connected":true,"tempo":120.0,"tracks":null})"},
        {"no result key", LiveReply::whole(R"({"status":"error"})"), R"({"connected":false})"},
        {"null result", LiveReply::whole(R"({"result":null})"),
         R"({"connected":true,"tempo":null,"tracks":null})"},
        {"two values", LiveReply::whole(R"({"result":{}}{"result":{}})"), R"({"connected":false})"},
        {"garbage", LiveReply::whole("HTTP/1.1 400 Bad Request\r\n\r\n"), R"({"connected":false})"},
        {"silence", LiveReply::silence(), R"({"connected":false})"},
        {"close without data", LiveReply::close_without_answer(), R"({"connected":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fake is started only for cases with a reply; the others point at the isolated home's
        // port, where nothing listens.
        std::optional<FakeLive> live;
        if (c.reply) {
            live.emplace();
            live->answer("get_session_info", *c.reply);
        }
        auto started = std::chrono::steady_clock::now();
        json status = live_status(live ? live->options() : LiveRequestOptions{.port = home.no_live_port()});
        auto took = std::chrono::steady_clock::now() - started;

        EXPECT_EQ(status, *parse_json_text(c.expected));
        // Comparing the dumps as well checks key order and number form, so the integer 120 stays
        // 120 and 120.0 stays 120.0.
        EXPECT_EQ(status.dump(), parse_json_text(c.expected)->dump());
        // Only a silent peer may hold the probe for a whole read time-out.
        if (c.reply && c.reply->segments.empty() && c.reply->then == LiveReply::Then::StayOpen) {
            EXPECT_GE(took, live_read_timeout);
        } else {
            EXPECT_LT(took, live_read_timeout);
        }
        if (live) {
            // Every case that reaches a fake sends exactly one probe, even when the answer is
            // unusable.
            EXPECT_EQ(live->requests(), std::vector<std::string>{probe_request});
        }
    }
}

}  // namespace
}  // namespace tavrine::live
