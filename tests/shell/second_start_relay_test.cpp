#include "shell/second_start_relay.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace tavrine;

namespace {

// What the running program said of a start; only its first word counts, as for a real caller.
class HeardReply : public platform::SecondStartReply {
public:
    void taken() override { say("taken"); }
    void ending() override { say("ending"); }
    std::optional<std::string> heard;

private:
    void say(const std::string& word) {
        if (!heard) heard = word;
    }
};

// A main loop that runs posted work only when told, and a window that shows starts until its
// close has begun.
struct FakeWindow {
    std::vector<std::function<void()>> posted;
    std::vector<std::string> shown;
    bool closing = false;
    shell::SecondStartRelay::Window window() {
        return {[this](std::function<void()> work) { posted.push_back(std::move(work)); },
                [this](const platform::SecondStart& start) {
                    if (closing) return false;
                    shown.push_back(start.argv.at(1));
                    return true;
                }};
    }
    void run_posted() {
        for (auto& work : std::exchange(posted, {})) work();
    }
};

platform::SecondStart start_with(const std::string& link) {
    return {{"/usr/bin/tavrine-studio", link}, "/"};
}

}  // namespace

TEST(SecondStartRelay, AStartIsTakenOnlyOnceTheMainThreadHasShownIt) {
    shell::SecondStartRelay relay;
    FakeWindow main;
    auto early = std::make_shared<HeardReply>();
    relay.arrive(start_with("tavrine-studio://early"), early);
    relay.window_ready(main.window());
    auto later = std::make_shared<HeardReply>();
    relay.arrive(start_with("tavrine-studio://later"), later);
    EXPECT_FALSE(early->heard);
    EXPECT_FALSE(later->heard);

    main.run_posted();
    EXPECT_EQ(early->heard, "taken");
    EXPECT_EQ(later->heard, "taken");
    EXPECT_EQ(main.shown, (std::vector<std::string>{"tavrine-studio://early", "tavrine-studio://later"}));
}

TEST(SecondStartRelay, AStartMetByAClosingWindowHearsTheProgramIsEnding) {
    shell::SecondStartRelay relay;
    FakeWindow main;
    relay.window_ready(main.window());
    auto reply = std::make_shared<HeardReply>();
    relay.arrive(start_with("tavrine-studio://late"), reply);
    main.closing = true;
    main.run_posted();
    EXPECT_EQ(reply->heard, "ending");
    EXPECT_TRUE(main.shown.empty());
}

// The main loop ended with the start's work still posted: that work never runs, and without a
// word the start would wait out its whole limit and fail.
TEST(SecondStartRelay, AStartPostedAsTheLoopEndsHearsTheProgramIsEnding) {
    shell::SecondStartRelay relay;
    FakeWindow main;
    relay.window_ready(main.window());
    auto shown = std::make_shared<HeardReply>();
    relay.arrive(start_with("tavrine-studio://shown"), shown);
    main.run_posted();
    auto unrun = std::make_shared<HeardReply>();
    relay.arrive(start_with("tavrine-studio://unrun"), unrun);

    relay.program_ended();
    EXPECT_EQ(unrun->heard, "ending");
    EXPECT_EQ(shown->heard, "taken");

    auto after = std::make_shared<HeardReply>();
    relay.arrive(start_with("tavrine-studio://after"), after);
    EXPECT_EQ(after->heard, "ending");
    EXPECT_EQ(main.posted.size(), 1u);  // only the unrun start's, from before the end
}

TEST(SecondStartRelay, AStartWaitingForAWindowThatNeverOpenedHearsTheProgramIsEnding) {
    shell::SecondStartRelay relay;
    auto reply = std::make_shared<HeardReply>();
    relay.arrive(start_with("tavrine-studio://early"), reply);
    relay.program_ended();
    EXPECT_EQ(reply->heard, "ending");
}
