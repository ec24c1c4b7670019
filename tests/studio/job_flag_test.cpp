// The busy flag of the engine's long jobs: one run at a time, freed however a run ends.

#include "core/json_text.h"
#include "studio/job_flag.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavrine {
namespace {

using studio::JobFlag;
using studio::run_alone;

constexpr const char* busy = "Your samples are already being indexed.";

TEST(JobFlag, ASecondStartWhileOneRunsIsRefusedAndTheFirstGoesOn) {
    JobFlag flag;
    std::optional<Result<json>> second;
    auto first = run_alone(flag, busy, [&]() -> Result<json> {
        second = run_alone(flag, busy, []() -> Result<json> { return json("second ran"); });
        return json("first");
    });
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), "first");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->error(), busy);
    EXPECT_FALSE(flag.busy());
}

TEST(JobFlag, TheFlagIsFreedAfterAFailedRunAndAFailedWorker) {
    JobFlag flag;
    EXPECT_EQ(run_alone(flag, busy, []() -> Result<json> { return error("Could not index your samples."); })
                  .error(),
              "Could not index your samples.");
    EXPECT_FALSE(flag.busy());

    EXPECT_THROW(
        (void)run_alone(flag, busy, []() -> Result<json> { throw std::runtime_error("worker failed"); }),
        std::runtime_error);
    EXPECT_FALSE(flag.busy());
    EXPECT_EQ(run_alone(flag, busy, []() -> Result<json> { return json(1); }).value(), 1);
}

}  // namespace
}  // namespace tavrine
