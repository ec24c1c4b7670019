// What a thread's body throws ends that body, never the program.
#include "core/thread_guard.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "core/blocking_pool.h"

using namespace tavrine;

TEST(ThreadGuard, WhatABodyThrowsIsToldAndTheProgramRunsOn) {
    struct NotAnException {};
    struct Case {
        std::string name;
        std::function<void()> work;
        bool ends_well;
        std::string told;  // on the error stream; empty: nothing
    };
    const std::vector<Case> cases = {
        {"a body that ends", [] {}, true, ""},
        {"a standard exception", [] { throw std::runtime_error("boom"); }, false,
         "Tavrine Studio: the test thread stopped on an error: boom\n"},
        {"something that is no exception", [] { throw NotAnException{}; }, false,
         "Tavrine Studio: the test thread stopped on an error: an unknown exception\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        // On a detached thread of its own, as the program's listeners and readers run: an escaped
        // exception would end this test's process.
        std::promise<bool> ended;
        std::thread([&] { ended.set_value(run_guarded("test", c.work)); }).detach();
        auto result = ended.get_future();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(result.get(), c.ends_well);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
    }
}

TEST(ThreadGuard, APoolJobThatThrowsLeavesTheWorkerForTheNextJob) {
    BlockingPool pool(BlockingPool::Options{1, std::chrono::seconds(10)});
    testing::internal::CaptureStderr();
    pool.submit([] { throw std::runtime_error("a job's fault"); });
    std::promise<void> next;
    pool.submit([&] { next.set_value(); });
    EXPECT_EQ(next.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("a job's fault"), std::string::npos);
}
