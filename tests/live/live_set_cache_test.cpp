/*
 * Tests LiveSetCache with a clock the test moves by hand, so the age of a stored lookup is exact
 * to the millisecond.
 */
#include <gtest/gtest.h>

#include "live/set_cache.h"

namespace tavrine::live {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct CacheWithClock {
    LiveSetCache::Clock::time_point now{};
    // The cache reads the time through this, so changing now moves the cache's clock.
    LiveSetCache cache{[this] { return now; }};
    int lookups = 0;

    std::optional<fs::path> get(std::optional<fs::path> found, std::chrono::milliseconds lookup_takes = 0ms) {
        // Each lookup is counted and advances the clock by lookup_takes, which models a slow
        // lookup.
        return cache.get([&] {
            ++lookups;
            now += lookup_takes;
            return found;
        });
    }
};

TEST(LiveSetCache, ReusesALookupWhileItIsYoungerThanThreeSeconds) {
    CacheWithClock live;
    EXPECT_EQ(live.get(fs::path("/sets/a.als")), fs::path("/sets/a.als"));
    // At 2999 ms the stored path is still reused; the extra 1 ms below makes it exactly 3 s old,
    // and it is looked up again.
    live.now += 2999ms;
    EXPECT_EQ(live.get(fs::path("/sets/other.als")), fs::path("/sets/a.als"));
    EXPECT_EQ(live.lookups, 1);

    live.now += 1ms;
    EXPECT_EQ(live.get(fs::path("/sets/b.als")), fs::path("/sets/b.als"));
    EXPECT_EQ(live.lookups, 2);
}

TEST(LiveSetCache, RemembersThatNoSetWasFound) {
    CacheWithClock live;
    EXPECT_EQ(live.get(std::nullopt), std::nullopt);
    live.now += 1s;
    EXPECT_EQ(live.get(fs::path("/sets/a.als")), std::nullopt);
    EXPECT_EQ(live.lookups, 1);
}

TEST(LiveSetCache, CountsAgeFromTheEndOfTheLookup) {
    CacheWithClock live;
    // The lookup ends at 5 s; two seconds later its age is 2 s, not 7 s, so it is still reused.
    live.get(fs::path("/sets/slow.als"), 5s);
    live.now += 2s;
    EXPECT_EQ(live.get(std::nullopt), fs::path("/sets/slow.als"));
    EXPECT_EQ(live.lookups, 1);
}

}  // namespace
}  // namespace tavrine::live
