/*
 * Runs the engine set-up steps against a scripted uv. A failing step is reported as its label plus
 * the last line of its error output, and a step that cannot start names the system error. Set-up
 * redoes only the environments that no longer work, and a closed write gate ends a held step and
 * refuses any later one. Each test reads back the uv calls that were logged.
 */
#include "engine/setup_steps.h"

#include <gtest/gtest.h>

#include <future>

#include "engine/engine_fixture.h"
#include "engine/engine_install.h"
#include "engine/uv_env.h"
#include "support/eventually.h"
#include "support/temp_env.h"

using namespace tavrine;
using namespace tavrine::engine;
using tavrine::test::ScopedEnv;
using tavrine::test::write_file;

namespace fs = std::filesystem;

namespace {

class SetUp : public tavrine::test::EngineMachine {
protected:
    // Lays out the engine files under the application data folder and marks the test failed if
    // that does not work.
    EnginePaths installed() {
        auto paths = prepare_engine_files(resources(), app_data(), std::nullopt);
        EXPECT_TRUE(paths.ok());
        return paths.value();
    }
};

struct FailureCase {
    const char* scripted;  // TAVRINE_UV_FAIL: "<command>:<exit code>:<error output>"
    const char* message;
};

}  // namespace

TEST_F(SetUp, FailedStepsAreReportedByTheirLabelAndLastErrorLine) {
    // The message keeps the last line, not the last non-empty one. So "only line\n\n" ends in an
    // empty line and gives an empty reason, while no output at all gives "failed". Both \n and
    // \r\n end a line, and a byte that is not valid UTF-8 is replaced rather than passed on.
    const std::vector<FailureCase> cases = {
        {"sync:1:first line\\nsecond line\\n", "Preparing Tavrine's server: second line"},
        {"sync:2:", "Preparing Tavrine's server: failed"},
        {"sync:1:only line\\n\\n", "Preparing Tavrine's server: "},
        {"sync:1:no line end", "Preparing Tavrine's server: no line end"},
        {"sync:1:bad \\xff byte\\n", "Preparing Tavrine's server: bad \xEF\xBF\xBD byte"},
        {"venv:1:progress\\r\\ncannot create it\\r\\n", "Preparing the audio analyser: cannot create it"},
        {"venv:1:\\r\\n", "Preparing the audio analyser: "},
        {"pip:3:Resolving\\nno wheel for scipy\\n", "Installing the audio analyser: no wheel for scipy"},
    };
    auto paths = installed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scripted);
        std::error_code ignored;
        // Clears whatever an earlier case left behind, because set-up skips an environment that
        // already works and the scripted step might then never run.
        fs::remove_all(app_data() / "venvs", ignored);
        ScopedEnv env{{"TAVRINE_UV_FAIL", c.scripted}};
        auto done = setup_engine(paths, engine_folders(), data().writes());
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(), c.message);
    }
}

TEST_F(SetUp, AStepThatCannotStartNamesTheSystemError) {
    platform::ChildOptions command;
    command.argv = {"/nonexistent/uv", "sync"};
    command.stderr_mode = platform::Stdio::Pipe;
    auto job = EngineJob::begin(data().writes());
    ASSERT_TRUE(job.ok());
    // The program does not exist at this path, so it never starts, and the reason is the system's
    // own text and error number.
    EXPECT_EQ(run_setup_step(job.value(), "Preparing Tavrine's server", command).error(),
              "Preparing Tavrine's server: No such file or directory (os error 2)");
}

TEST_F(SetUp, NeededUntilBothEnvironmentsWork) {
    auto paths = installed();
    EXPECT_FALSE(engine_setup_needed(std::nullopt));
    EXPECT_TRUE(engine_setup_needed(paths));
    EXPECT_FALSE(analyser_ready(app_data()));

    ASSERT_TRUE(setup_engine(paths, engine_folders(), data().writes()).ok());
    EXPECT_TRUE(analyser_ready(app_data()));
    EXPECT_FALSE(engine_setup_needed(paths));
    // Building both environments from nothing takes three uv calls.
    EXPECT_EQ(uv_calls().size(), 3u);

    // The server environment lost, the analyser still working: only the server step runs.
    forget_uv_calls();
    // Losing only the server environment makes set-up needed again, and the one call that follows
    // is the sync in the engine's base project.
    fs::remove_all(app_data() / "venvs/base");
    EXPECT_TRUE(engine_setup_needed(paths));
    ASSERT_TRUE(setup_engine(paths, engine_folders(), data().writes()).ok());
    EXPECT_EQ(uv_calls(), (std::vector<std::vector<std::string>>{
                              {"sync", "--directory", (app_data() / "engine/base").string()}}));

    // A broken analyser (a module gone) is removed and built afresh.
    forget_uv_calls();
    // One missing module is enough for the analyser to count as broken. The leftover file shows
    // that the whole analyser folder is deleted before it is rebuilt.
    fs::remove_all(app_data() / "venvs/analyser/site-packages/soundfile");
    write_file(app_data() / "venvs/analyser/leftover", "");
    EXPECT_TRUE(engine_setup_needed(paths));
    ASSERT_TRUE(setup_engine(paths, engine_folders(), data().writes()).ok());
    EXPECT_EQ(uv_calls().size(), 3u);
    EXPECT_FALSE(fs::exists(app_data() / "venvs/analyser/leftover"));
    EXPECT_FALSE(engine_setup_needed(paths));
}

// The removal from the computer closes the run's write gate before it deletes the application
// data folder: a set-up step under way then is ended with its process, so it makes no environment
// after the deletion, and no later step begins.
TEST_F(SetUp, TheRemovalEndsTheStepUnderWayAndBeginsNoOther) {
    auto paths = installed();
    const fs::path release = home() / "release";
    // The scripted sync is held until the release file appears, so the test can act while a step
    // is under way.
    ScopedEnv env{{"TAVRINE_UV_HOLD", "sync:" + release.string()}};
    auto running = std::async(std::launch::async,
                              [&] { return setup_engine(paths, engine_folders(), data().writes()); });
    // The step has started and waits.
    ASSERT_TRUE(tavrine::test::eventually(
        [&] { return fs::exists(uv_log_path_) && tavrine::test::read_file(uv_log_path_).ends_with("\n"); },
        std::chrono::seconds(30)));

    folders().writes->close();
    // A step still running would go on from here and make the environment.
    write_file(release, "");
    auto ended = running.get();
    ASSERT_FALSE(ended.ok());
    // The held step fails under its label. The later call fails with the bare removal text because
    // it stops before any step begins, and only the held sync was ever logged.
    EXPECT_EQ(ended.error(), "Preparing Tavrine's server: " + std::string(removal_begun_text));
    EXPECT_FALSE(fs::exists(app_data() / "venvs"));

    auto later = setup_engine(paths, engine_folders(), data().writes());
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), removal_begun_text);
    EXPECT_EQ(uv_calls().size(), 1u);
}
