// The write gate that a removal from the computer closes before it deletes anything.

#include "core/write_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"

using namespace tavrine;

TEST(WriteGate, OnceClosedEveryWriteIsRefusedWithTheSentence) {
    WriteGate gate;
    {
        auto passage = gate.enter();
        ASSERT_TRUE(passage.ok());
    }
    EXPECT_FALSE(gate.closed());
    gate.close();
    EXPECT_TRUE(gate.closed());
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto refused = gate.enter();
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), removal_begun_text);
        // Callers tell this refusal from other failures by its kind, never by the sentence.
        EXPECT_EQ(refused.error_kind(), ErrorKind::RemovalBegun);
    }
}

// A write that entered before the close ends before the close returns: what the removal deletes
// afterwards is not put back by it.
TEST(WriteGate, TheCloseWaitsForTheWritesUnderWay) {
    WriteGate gate;
    std::mutex order_lock;
    std::vector<std::string> order;
    auto note = [&](const char* what) {
        std::lock_guard hold(order_lock);
        order.push_back(what);
    };

    std::optional<WriteGate::Passage> passage;
    {
        auto entered = gate.enter();
        ASSERT_TRUE(entered.ok());
        passage.emplace(std::move(entered).value());
    }
    auto closing = std::async(std::launch::async, [&] {
        gate.close();
        note("closed");
    });
    // The close has begun: later writes are refused already, while this one goes on.
    ASSERT_TRUE(test::eventually([&] { return gate.closed(); }));
    EXPECT_FALSE(gate.enter().ok());
    note("written");
    passage.reset();
    closing.get();
    EXPECT_EQ(order, (std::vector<std::string>{"written", "closed"}));
}

// Long work is not waited out: the close stops what is under way, then waits for it to leave as
// for any write. A piece of work that has left is not stopped, and none enters afterwards.
TEST(WriteGate, TheCloseStopsTheWorkUnderWayAndWaitsForItToLeave) {
    WriteGate gate;
    std::atomic<int> finished_stopped = 0;
    {
        auto done = gate.enter_stoppable([&] { ++finished_stopped; });
        ASSERT_TRUE(done.ok());
    }
    std::promise<void> stop_asked;
    std::optional<WriteGate::Passage> working;
    {
        auto entered = gate.enter_stoppable([&] { stop_asked.set_value(); });
        ASSERT_TRUE(entered.ok());
        working.emplace(std::move(entered).value());
    }
    // The work ends once it is told to stop, on its own thread, as a killed child's waiter does
    // (or, never told, after a minute, so that the test ends).
    std::atomic<bool> leaving = false;
    auto work = std::async(std::launch::async, [&, asked = stop_asked.get_future()] {
        const bool told = asked.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        leaving = true;
        working.reset();
        return told;
    });
    gate.close();
    // Set before the passage goes: a close that returned without waiting for it would most often
    // find it unset. The future itself is ready only once the work's function has returned, a
    // moment after the passage went, so it is waited for.
    EXPECT_TRUE(leaving) << "the close returned before the work left";
    ASSERT_EQ(work.wait_for(test::condition_limit), std::future_status::ready);
    EXPECT_TRUE(work.get()) << "the close did not stop the work";
    EXPECT_EQ(finished_stopped, 0);
    auto refused = gate.enter_stoppable([] {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), removal_begun_text);
    EXPECT_EQ(refused.error_kind(), ErrorKind::RemovalBegun);
}
