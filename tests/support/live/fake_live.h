#pragma once
// A stand-in for Live's Remote Script: a TCP server on a loopback port that answers each request
// type with a scripted reply and records every request it received.
//
//   FakeLive live;                                          // listens until it is destroyed
//   live.answer("get_session_info", LiveReply::whole(R"({"result":{"tempo":120.0}})"));
//   ... code under test ...
//   EXPECT_EQ(live.requests(), {R"({"params":{},"type":"get_session_info"})"});
//
// By default the system chooses the port. Code under test is given options() to ask this fake;
// while the fake lives TAVRINE_LIVE_PORT names its port too, so every program a test starts
// (which reads the setting when it starts) asks this fake and no other Live; suites run side by
// side and beside a devstack. Construction throws when the port cannot be bound.
// A request type without a script is answered by closing the connection without a word.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live/live.h"
#include "support/temp_env.h"

namespace tavrine::test {

// What the fake does with one connection once it has read the request.
struct LiveReply {
    enum class Then { Close, StayOpen };

    struct Segment {
        std::chrono::milliseconds delay;  // waited before these bytes are sent
        std::string bytes;
    };

    std::vector<Segment> segments;
    Then then = Then::Close;

    // The text in one write, then the connection is closed (or kept open).
    static LiveReply whole(std::string text, Then then = Then::Close);
    // Each part in its own write, `gap` apart; the connection stays open afterwards by default.
    static LiveReply split(std::vector<std::string> parts, std::chrono::milliseconds gap,
                           Then then = Then::StayOpen);
    // Reads the request and never answers; the connection stays open.
    static LiveReply silence();
    // Reads the request and closes the connection without sending anything.
    static LiveReply close_without_answer();
};

class FakeLive {
public:
    // `port` 0 lets the system choose one.
    explicit FakeLive(uint16_t port = 0);
    ~FakeLive();
    FakeLive(const FakeLive&) = delete;
    FakeLive& operator=(const FakeLive&) = delete;

    // Scripts the reply to every later request of `type`, replacing an earlier script.
    void answer(const std::string& type, LiveReply reply);

    // Holds every request read from now on: it gets its reply only after release(). Meanwhile a
    // blank goes out every few hundred milliseconds, as white space before an answer is allowed,
    // so the program's read time-out does not end the wait (its exchange deadline still does).
    void hold();
    void release();

    // The bytes received on each connection so far, in the order the connections came.
    std::vector<std::string> requests() const;
    size_t connections() const { return requests().size(); }
    uint16_t port() const { return port_; }
    // The program's request limits, at this fake's port.
    live::LiveRequestOptions options() const;

private:
    struct Shared;
    void accept_loop();
    void serve(int connection);

    std::shared_ptr<Shared> shared_;
    int listener_ = -1;
    uint16_t port_ = 0;
    ScopedEnv port_setting_;
    int wake_[2] = {-1, -1};  // written once on destruction to end every wait
    std::thread acceptor_;
    std::vector<std::thread> handlers_;  // touched only by the acceptor thread until it is joined
};

}  // namespace tavrine::test
