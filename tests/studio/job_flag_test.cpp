// The busy flag of the engine's long jobs: one run at a time, freed however a run ends.

#include "studio/job_flag.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/json_text.h"
#include "platform/process_lock.h"
#include "storage/data_folder.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

namespace tavrine {
namespace {

using studio::JobFlag;
using studio::run_alone;

constexpr const char* busy = "Your samples are already being indexed.";

constexpr const char* lock_file = ".test-job.lock";

// A data folder of the test's own, handed to every claim.
class JobFlagTest : public ::testing::Test {
protected:
    test::TempDir home;
    const storage::DataFolder data{test::folders_under(home.path())};
};

TEST_F(JobFlagTest, ASecondStartWhileOneRunsIsRefusedAndTheFirstGoesOn) {
    JobFlag flag(lock_file);
    std::optional<Result<json>> second;
    auto first = run_alone(flag, data, busy, [&]() -> Result<json> {
        second = run_alone(flag, data, busy, []() -> Result<json> { return json("second ran"); });
        return json("first");
    });
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), "first");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->error(), busy);
    EXPECT_FALSE(flag.busy());
}

TEST_F(JobFlagTest, TheFlagIsFreedAfterAFailedRunAndAFailedWorker) {
    JobFlag flag(lock_file);
    EXPECT_EQ(
        run_alone(flag, data, busy, []() -> Result<json> { return error("Could not index your samples."); })
            .error(),
        "Could not index your samples.");
    EXPECT_FALSE(flag.busy());

    EXPECT_THROW((void)run_alone(flag, data, busy,
                                 []() -> Result<json> { throw std::runtime_error("worker failed"); }),
                 std::runtime_error);
    EXPECT_FALSE(flag.busy());
    EXPECT_EQ(run_alone(flag, data, busy, []() -> Result<json> { return json(1); }).value(), 1);
}

// Another process holding the lock file is what a second copy of the program running the job
// looks like (an own open of the file is a holder of its own, as another process's is). The lock
// file lies in the data folder handed in, whatever HOME says.
TEST_F(JobFlagTest, TheLockFileHeldElsewhereRefusesAndItsReleaseFreesTheFlag) {
    JobFlag flag(lock_file);
    std::filesystem::create_directories(data.root());
    bool ran = false;
    {
        auto elsewhere = platform::lock_path(data.root() / lock_file, platform::LockWait::No);
        ASSERT_TRUE(elsewhere.ok() && elsewhere.value());
        EXPECT_EQ(run_alone(flag, data, busy,
                            [&]() -> Result<json> {
                                ran = true;
                                return json(1);
                            })
                      .error(),
                  busy);
        EXPECT_FALSE(ran);
        EXPECT_FALSE(flag.busy());
    }
    EXPECT_EQ(run_alone(flag, data, busy,
                        [&]() -> Result<json> {
                            // While it runs, the lock file is held for everyone else.
                            auto other = platform::lock_path(data.root() / lock_file, platform::LockWait::No);
                            EXPECT_TRUE(other.ok() && !other.value());
                            return json(2);
                        })
                  .value(),
              2);
}

}  // namespace
}  // namespace tavrine
