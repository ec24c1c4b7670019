/*
 * Tests SerialLane, which runs jobs on a BlockingPool one at a time in the order submitted.
 * after_earlier runs work once every earlier job is done. hold keeps later jobs back until its
 * Release is called, without tying up a pool worker. The tests poll with test::eventually for work
 * that finishes on the pool's threads.
 */
#include "core/serial_lane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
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
            // The counter is zero unless another job is still running, so a nonzero value means
            // two jobs overlapped.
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
    // 200 jobs give the pool room to use several workers, which makes the order and overlap checks
    // meaningful.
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
    // On an idle lane, after_earlier runs the work before it returns.
    EXPECT_TRUE(ran_at_once);

    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> first_done{false}, started{false}, started_before_first_done{false};
    // The first job blocks on the promise, so the work below finds the lane busy.
    lane.submit([&, released] {
        released.wait();
        first_done = true;
    });
    lane.after_earlier([&] {
        started_before_first_done = !first_done;
        started = true;
    });
    // This is checked before the release: the work must not have started yet.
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
        // The lane is destroyed while its first job is still blocked and the second is waiting.
        SerialLane lane(pool);
        lane.submit([released, &ran] {
            released.wait();
            ++ran;
        });
        lane.submit([&ran] { ++ran; });
    }
    // Both jobs still finish after the lane is gone.
    release.set_value();
    EXPECT_TRUE(test::eventually([&] { return ran.load() == 2; }));
}

TEST(SerialLane, AHoldKeepsLaterJobsUntilItsReleaseWithoutKeepingAWorker) {
    // One worker in all: a hold that kept it would leave none for the job below.
    BlockingPool pool(BlockingPool::Options{.max_threads = 1});
    SerialLane lane(pool);
    std::mutex lock;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        std::lock_guard hold(lock);
        order.push_back(std::move(what));
    };
    auto noted = [&] {
        std::lock_guard hold(lock);
        return order;
    };

    SerialLane::Release first_release, second_release;
    // The hold takes the idle lane at once, and its Release is kept to end it later.
    lane.hold([&](SerialLane::Release release) {
        note("first held");
        first_release = std::move(release);
    });
    ASSERT_EQ(noted(), std::vector<std::string>{"first held"}) << "an idle lane holds at once";
    lane.submit([&] { note("job"); });
    // This second hold queues behind the job.
    lane.hold([&](SerialLane::Release release) {
        second_release = std::move(release);
        note("second held");  // after the release is kept: the test reads it once this is noted
    });
    std::atomic<bool> after{false};
    lane.after_earlier([&] { after = true; });

    std::promise<void> ran;
    // A plain pool job finishing proves the one worker is free while the lane is held.
    pool.submit([&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the held lane kept the pool's one worker";
    // Nothing queued has run while the first hold lasts.
    EXPECT_EQ(noted(), std::vector<std::string>{"first held"});

    // Released from another thread, twice: the second call changes nothing.
    std::thread([&] {
        first_release();
        first_release();
    }).join();
    // After the release the queued job runs, then the second hold takes the lane, giving three
    // entries.
    ASSERT_TRUE(test::eventually([&] { return noted().size() == 3; }));
    EXPECT_EQ(noted(), (std::vector<std::string>{"first held", "job", "second held"}));
    // after_earlier also waits behind a hold that has not been released.
    EXPECT_FALSE(after) << "ran before the second hold was released";

    second_release();
    ASSERT_TRUE(test::eventually([&] { return after.load(); }));
    // Once every hold is released, the lane takes jobs as before.
    lane.submit([&] { note("last"); });
    ASSERT_TRUE(test::eventually([&] { return noted().size() == 4; }));
    EXPECT_EQ(noted().back(), "last");
}
