#include "core/serial_lane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/eventually.h"

using namespace tavrine;

TEST(SerialLane, RunsJobsOneAtATimeInTheOrderGivenOffTheCallersThread) {
    BlockingPool pool;
    SerialLane lane(pool);
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false}, on_caller{false};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 200; ++i) {
        lane.submit([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            if (std::this_thread::get_id() == caller) on_caller = true;
            // A yield invites a second worker to overlap, were the lane to allow it.
            std::this_thread::yield();
            {
                std::lock_guard hold(lock);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    }
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard hold(lock);
        return order.size() == 200;
    }));
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(on_caller);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialLane, WorkAfterEarlierJobsStartsAtOnceWhenIdleElseAfterThem) {
    BlockingPool pool;
    SerialLane lane(pool);

    bool ran_at_once = false;
    lane.after_earlier([&] { ran_at_once = true; });
    EXPECT_TRUE(ran_at_once);

    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> first_done{false}, started{false}, started_before_first_done{false};
    lane.submit([&, released] {
        released.wait();
        first_done = true;
    });
    lane.after_earlier([&] {
        started_before_first_done = !first_done;
        started = true;
    });
    EXPECT_FALSE(started) << "started while an earlier job still ran";
    release.set_value();
    ASSERT_TRUE(test::eventually([&] { return started.load(); }));
    EXPECT_FALSE(started_before_first_done);
}

TEST(SerialLane, QueuedJobsStillRunWhenTheLaneIsGone) {
    BlockingPool pool;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> ran{0};
    {
        SerialLane lane(pool);
        lane.submit([released, &ran] {
            released.wait();
            ++ran;
        });
        lane.submit([&ran] { ++ran; });
    }
    release.set_value();
    EXPECT_TRUE(test::eventually([&] { return ran.load() == 2; }));
}
