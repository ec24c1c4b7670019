// Events and answers made before the main loop's next turn reach the page in one call, in the
// order they were made; the next call waits until the page has handled the one before.
#include "shell/page_outbox.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>

using namespace tavrine::shell;

namespace {

// A main loop run by hand: posted work waits until the test runs a turn. The page handles each
// batch at once, unless the test holds it busy: then the batches' ends wait in `unhandled`.
struct HandRunLoop {
    // The mutex guards posted only, because worker threads reach the post callback at the same
    // time. delivered and unhandled are touched only inside turns on the test thread.
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    std::vector<std::vector<std::string>> delivered;
    bool page_busy = false;
    std::vector<std::function<void()>> unhandled;
    // The first callback posts work to the hand-run loop. The second hands the page a batch
    // together with a callback that marks it handled.
    PageOutbox outbox{[this](std::function<void()> work) {
                          std::lock_guard hold(mutex);
                          posted.push_back(std::move(work));
                      },
                      [this](const std::vector<std::string>& batch, std::function<void()> handled) {
                          delivered.push_back(batch);
                          // While the page is busy, the handled callback is kept, so the outbox
                          // goes on seeing a batch it has not handled yet.
                          if (page_busy)
                              unhandled.push_back(std::move(handled));
                          else
                              handled();
                      }};

    // Runs what was posted before this turn; work posted meanwhile waits for the next.
    void turn() {
        // Takes the posted work under the lock and runs it outside the lock. Work that posts again
        // does not deadlock; it lands in the next turn.
        std::vector<std::function<void()>> due;
        {
            std::lock_guard hold(mutex);
            due.swap(posted);
        }
        for (auto& work : due) work();
    }
};

}  // namespace

TEST(PageOutbox, EverythingMadeBeforeATurnGoesInOneCallInTheOrderItWasMade) {
    HandRunLoop loop;
    loop.outbox.answer("c-1", R"({"ok":1})");
    loop.outbox.event("agent", R"({"text":"a"})");
    loop.outbox.event("agent", R"({"text":"b"})");
    loop.outbox.answer("c-2", R"({"error":"no"})");
    loop.outbox.event("live", "null");
    EXPECT_TRUE(loop.delivered.empty()) << "nothing reaches the page before the loop turns";
    // Five items are queued but only one delivery is posted. Items after the first join the batch
    // already due.
    EXPECT_EQ(loop.posted.size(), 1u) << "one delivery is posted for the whole batch";

    loop.turn();
    ASSERT_EQ(loop.delivered.size(), 1u);
    // Each item becomes three strings (kind, call id or event name, payload), laid out in the
    // order the items were made.
    EXPECT_EQ(loop.delivered[0], (std::vector<std::string>{"answer", "c-1", R"({"ok":1})",        //
                                                           "event", "agent", R"({"text":"a"})",   //
                                                           "event", "agent", R"({"text":"b"})",   //
                                                           "answer", "c-2", R"({"error":"no"})",  //
                                                           "event", "live", "null"}));
    loop.turn();
    // With nothing posted, a second turn runs nothing, so the page is called only once.
    EXPECT_EQ(loop.delivered.size(), 1u) << "an empty turn calls the page for nothing";
}

TEST(PageOutbox, WhatComesAfterADeliveryGoesInTheNextOne) {
    HandRunLoop loop;
    loop.outbox.event("first", "1");
    // The first item is delivered and handled at once, so the next item needs a new delivery.
    loop.turn();
    loop.outbox.event("second", "2");
    loop.outbox.answer("c-9", R"({"ok":null})");
    loop.turn();
    ASSERT_EQ(loop.delivered.size(), 2u);
    EXPECT_EQ(loop.delivered[0], (std::vector<std::string>{"event", "first", "1"}));
    EXPECT_EQ(loop.delivered[1],
              (std::vector<std::string>{"event", "second", "2", "answer", "c-9", R"({"ok":null})"}));
}

TEST(PageOutbox, AnswersFromWorkerThreadsEachArriveOnceAndInTheirThreadsOrder) {
    HandRunLoop loop;
    // 8 threads of 200 answers give 1600 answers, or 4800 strings in one batch.
    constexpr int threads = 8;
    constexpr int per_thread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&loop, t] {
            for (int n = 0; n < per_thread; ++n)
                loop.outbox.answer(std::to_string(t) + "-" + std::to_string(n), std::to_string(n));
        });
    for (auto& worker : workers) worker.join();
    loop.turn();

    ASSERT_EQ(loop.delivered.size(), 1u);
    const auto& batch = loop.delivered[0];
    ASSERT_EQ(batch.size(), std::size_t{3 * threads * per_thread});
    // next[t] is the number thread t's answers should show next. Each thread's answers must come
    // in increasing order, however the threads interleave.
    std::vector<int> next(threads, 0);
    for (std::size_t at = 0; at < batch.size(); at += 3) {
        ASSERT_EQ(batch[at], "answer");
        const int thread = std::stoi(batch[at + 1]);
        EXPECT_EQ(batch[at + 1], std::to_string(thread) + "-" + std::to_string(next[thread]));
        EXPECT_EQ(batch[at + 2], std::to_string(next[thread]));
        ++next[thread];
    }
    // Every thread reaching 200 shows that no answer was lost or repeated.
    EXPECT_EQ(next, std::vector<int>(threads, per_thread));
}

TEST(PageOutbox, AReplyTakesWhatWaitsInOrderAndThePostedFlushOnlyWhatCameAfter) {
    HandRunLoop loop;
    loop.outbox.event("agent", R"({"text":"before"})");
    loop.outbox.answer("c-1", R"({"ok":1})");
    loop.outbox.event("live", "2");
    loop.outbox.answer("c-2", R"({"ok":2})");
    // A reply for page "c-" takes the events and that page's answers that wait, in the order they
    // were made.
    EXPECT_EQ(loop.outbox.take("c-"), (std::vector<std::string>{"event", "agent", R"({"text":"before"})",  //
                                                                "answer", "c-1", R"({"ok":1})",            //
                                                                "event", "live", "2",                      //
                                                                "answer", "c-2", R"({"ok":2})"}));
    EXPECT_TRUE(loop.outbox.take("c-").empty()) << "what a reply took is no longer waiting";
    loop.turn();
    // The flush posted for those items still runs, finds them gone and does not call the page.
    EXPECT_TRUE(loop.delivered.empty()) << "the posted flush calls the page for nothing";

    loop.outbox.event("agent", R"({"text":"after"})");
    loop.outbox.event("live", "3");
    // A flush is already posted for the two events when the reply takes them.
    EXPECT_EQ(loop.posted.size(), 1u);
    const auto reply = loop.outbox.take("c-");
    // This answer comes after the take. The posted flush delivers it alone.
    loop.outbox.answer("c-3", R"({"ok":3})");
    loop.turn();
    EXPECT_EQ(reply,
              (std::vector<std::string>{"event", "agent", R"({"text":"after"})", "event", "live", "3"}));
    ASSERT_EQ(loop.delivered.size(), 1u) << "what comes after a reply still has its flush";
    EXPECT_EQ(loop.delivered[0], (std::vector<std::string>{"answer", "c-3", R"({"ok":3})"}));
}

TEST(PageOutbox, WhileThePageHandlesABatchWhatComesWaitsAndThenGoesAsOne) {
    HandRunLoop loop;
    loop.page_busy = true;
    loop.outbox.event("agent", "1");
    // The first batch is delivered, but its handled callback is kept back.
    loop.turn();
    ASSERT_EQ(loop.delivered.size(), 1u);

    // The page is still busy with the first batch: several turns' worth piles up here.
    loop.outbox.event("agent", "2");
    loop.turn();
    loop.outbox.answer("c-1", R"({"ok":1})");
    loop.outbox.event("agent", "3");
    loop.turn();
    EXPECT_EQ(loop.delivered.size(), 1u) << "nothing more goes while the page has not handled a batch";
    // While a batch is unhandled, the outbox posts nothing and the turns run nothing. Items made
    // during that time pile up.
    EXPECT_TRUE(loop.posted.empty()) << "nothing is posted again and again while the page is busy";

    ASSERT_EQ(loop.unhandled.size(), 1u);
    // std::exchange empties unhandled and calls the first batch's handler. That posts one flush,
    // and the next turn delivers everything that piled up.
    std::exchange(loop.unhandled, {})[0]();
    loop.turn();
    ASSERT_EQ(loop.delivered.size(), 2u);
    EXPECT_EQ(loop.delivered[1], (std::vector<std::string>{"event", "agent", "2", "answer", "c-1",
                                                           R"({"ok":1})", "event", "agent", "3"}));

    // A batch handled with nothing waiting leaves nothing to do; the next event goes at once.
    std::exchange(loop.unhandled, {})[0]();
    EXPECT_TRUE(loop.posted.empty());
    loop.outbox.event("agent", "4");
    loop.turn();
    ASSERT_EQ(loop.delivered.size(), 3u);
    EXPECT_EQ(loop.delivered[2], (std::vector<std::string>{"event", "agent", "4"}));
}

TEST(PageOutbox, AReplyTakesWhatWaitsBehindABatchOnItsWay) {
    HandRunLoop loop;
    loop.page_busy = true;
    loop.outbox.event("agent", "1");
    loop.turn();
    loop.outbox.event("agent", "2");
    loop.outbox.answer("c-1", R"({"ok":1})");
    // The take removes what waits behind the first batch, which has not been handled yet.
    EXPECT_EQ(loop.outbox.take("c-"),
              (std::vector<std::string>{"event", "agent", "2", "answer", "c-1", R"({"ok":1})"}));
    // Handling the first batch finds nothing left to send, so no second batch reaches the page.
    std::exchange(loop.unhandled, {})[0]();
    loop.turn();
    EXPECT_EQ(loop.delivered.size(), 1u) << "what a reply took is not delivered again";
}

// A page just reloaded can still send a message after the new page's first: its reply must not
// carry off the answers the new page waits for, which no one would then receive.
TEST(PageOutbox, AReplyTakesOnlyItsOwnPagesAnswersAndTheRestGoInTheNextBatch) {
    HandRunLoop loop;
    loop.outbox.answer("new-1", R"({"ok":"studio"})");
    loop.outbox.answer("old-7", R"({"ok":"scan"})");
    loop.outbox.answer("new-2", R"({"ok":"account"})");
    // take("old-") removes only answers whose call ids begin "old-". The new page's answers stay
    // queued for the flush.
    EXPECT_EQ(loop.outbox.take("old-"), (std::vector<std::string>{"answer", "old-7", R"({"ok":"scan"})"}));
    loop.turn();
    ASSERT_EQ(loop.delivered.size(), 1u) << "what the reply left still has its flush";
    EXPECT_EQ(loop.delivered[0], (std::vector<std::string>{"answer", "new-1", R"({"ok":"studio"})",  //
                                                           "answer", "new-2", R"({"ok":"account"})"}));
}

TEST(PageOutbox, ACallsPageIsItsNumberUpToTheLastDash) {
    const struct {
        std::string_view call, page;
    } cases[] = {
        {"k3x9-12", "k3x9-"}, {"a-b-3", "a-b-"}, {"7", "7"}, {"", ""}, {"trailing-", "trailing-"},
    };
    // The page is everything up to and including the last dash. With no dash, the whole id is the
    // page, so "7" gives "7" and "" gives "".
    for (const auto& c : cases) EXPECT_EQ(page_of_call(c.call), c.page) << c.call;
}
