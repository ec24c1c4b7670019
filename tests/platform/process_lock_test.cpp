// Byte locks of one lock file: a byte holds back every other lock of it, in any thread or
// process, until its holder lets go; other bytes are free meanwhile.

#include "platform/process_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "support/eventually.h"
#include "support/process_probe.h"
#include "support/temp_env.h"

using namespace tavrine;
using tavrine::test::TempDir;

namespace fs = std::filesystem;

TEST(LockByte, AHeldByteHoldsBackItsNextHolderAndNoOtherByte) {
    TempDir dir;
    const fs::path file = dir / "locks";
    auto first = platform::lock_byte(file, 7);
    ASSERT_TRUE(first.ok()) << first.error();
    std::optional<platform::ProcessLock> held(std::move(first).value());

    // The neighbouring bytes are free (a wait here would never end), the far ones too.
    for (uint64_t other : {uint64_t{6}, uint64_t{8}, platform::lock_byte_limit - 1}) {
        EXPECT_TRUE(platform::lock_byte(file, other).ok()) << other;
    }

    std::atomic<bool> taken = false;
    std::thread next([&] {
        auto second = platform::lock_byte(file, 7);
        taken = second.ok();
    });
    EXPECT_TRUE(
        test::eventually([&] { return test::someone_waits_for_lock(file); }, std::chrono::seconds(30)));
    EXPECT_FALSE(taken);
    held.reset();
    next.join();
    EXPECT_TRUE(taken);
}

TEST(LockByte, RefusesALinkAndAByteOutOfRange) {
    TempDir dir;
    fs::create_symlink(dir / "planted", dir / "link");
    auto through_link = platform::lock_byte(dir / "link", 0);
    ASSERT_FALSE(through_link.ok());
    EXPECT_EQ(through_link.error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_FALSE(fs::exists(dir / "planted"));

    auto too_far = platform::lock_byte(dir / "locks", platform::lock_byte_limit);
    ASSERT_FALSE(too_far.ok());
    EXPECT_EQ(too_far.error(), "Invalid argument (os error 22)");
    EXPECT_FALSE(fs::exists(dir / "locks"));
}
