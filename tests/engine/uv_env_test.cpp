/*
 * Tests how uv is found and how the children it runs are set up. find_uv looks beside the program
 * first, then in the handed-in home's .local/bin, and otherwise falls back to the bare name for a
 * search-path lookup. apply_uv_env and uv_run build the child's environment: for a shipped engine
 * they point uv at the base environment, managed Python and a cache root. A kit engine is left
 * untouched, so setup, script install and status run without calling uv or making any folder.
 */
#include "engine/uv_env.h"

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"
#include "engine/engine_status.h"
#include "engine/remote_script.h"
#include "engine/setup_steps.h"
#include "support/recording_emitter.h"
#include "support/temp_env.h"

using namespace tavrine;
using namespace tavrine::engine;
using tavrine::test::ScopedEnv;
using tavrine::test::write_file;

namespace fs = std::filesystem;

namespace {

// A uv in this well-known place would be found before the bare-name fallback, so the fallback test
// cannot see "uv".
bool well_known_uv_present() {
    return fs::exists("/usr/local/bin/uv");
}

class UvEnvironment : public tavrine::test::EngineMachine {};

}  // namespace

// With both a program-folder uv and a home uv present, the program folder wins. Called without a
// program folder, find_uv uses the test program's own folder.
TEST_F(UvEnvironment, UvBesideTheProgramComesFirst) {
    write_file(home() / "program/uv", "");
    write_file(run_home() / ".local/bin/uv", "");
    EXPECT_EQ(find_uv(home() / "program", run_home()), home() / "program/uv");
    // The test programs carry the stand-in beside them, as the real program does.
    EXPECT_EQ(find_uv(run_home()), program_dir().value() / "uv");
}

TEST_F(UvEnvironment, UvFallsBackToTheRunsHomeThenToTheSearchPath) {
    if (well_known_uv_present()) GTEST_SKIP() << "a uv is installed in a well-known place";
    // Neither the program folder nor the run's home holds a uv yet, so only the bare name is left.
    EXPECT_EQ(find_uv(home() / "program", run_home()), fs::path("uv"));
    // Only the home handed in counts, not the process's HOME.
    write_file(home() / ".local/bin/uv", "");
    EXPECT_EQ(find_uv(std::nullopt, run_home()), fs::path("uv"));
    write_file(run_home() / ".local/bin/uv", "");
    EXPECT_EQ(find_uv(std::nullopt, run_home()), run_home() / ".local/bin/uv");
    // A relative home would name a program inside the working folder: skipped.
    EXPECT_EQ(find_uv(fs::path("relative-program-dir"), "relative-home"), fs::path("uv"));
    EXPECT_EQ(find_uv(std::nullopt, ""), fs::path("uv"));
}

// One shipped or kit engine setup: whether it is shipped, where its cache goes, whether the
// analyser's Python already exists, and which uv variables must follow.
struct EnvCase {
    const char* name;
    bool shipped;
    // The run's cache root: relative to the home when set; nothing when the run has none.
    std::optional<std::string> cache_root;
    bool analyser_exists;
    // Expected variables (relative paths are under the home); a missing one must be absent.
    std::map<std::string, std::string> expected;
};

TEST_F(UvEnvironment, EnvironmentOfUvChildren) {
    // The application data folder as it lies under the test home; expected paths below are built
    // from it.
    const std::string app = "run/.local/share/app.tavrine-studio.studio";
    // The cache and Python folders are named after the application data folder's last component,
    // placed under the cache root, or placed in the data folder itself when there is no root.
    // TAVRINE_ANALYSER_PYTHON appears only when that interpreter file exists. A kit engine gets
    // none of the five variables.
    const std::vector<EnvCase> cases = {
        {"shipped, a cache root of its own",
         true,
         "local",
         false,
         {{"UV_PROJECT_ENVIRONMENT", app + "/venvs/base"},
          {"UV_PYTHON_PREFERENCE", "only-managed"},
          {"UV_CACHE_DIR", "local/app.tavrine-studio.studio/uv-cache"},
          {"UV_PYTHON_INSTALL_DIR", "local/app.tavrine-studio.studio/python"}}},
        {"shipped, the home's cache folder",
         true,
         "run/.cache",
         true,
         {{"UV_PROJECT_ENVIRONMENT", app + "/venvs/base"},
          {"UV_PYTHON_PREFERENCE", "only-managed"},
          {"UV_CACHE_DIR", "run/.cache/app.tavrine-studio.studio/uv-cache"},
          {"UV_PYTHON_INSTALL_DIR", "run/.cache/app.tavrine-studio.studio/python"},
          {"TAVRINE_ANALYSER_PYTHON", app + "/venvs/analyser/bin/python"}}},
        {"shipped, no cache root: the application data folder",
         true,
         std::nullopt,
         false,
         {{"UV_PROJECT_ENVIRONMENT", app + "/venvs/base"},
          {"UV_PYTHON_PREFERENCE", "only-managed"},
          {"UV_CACHE_DIR", app + "/uv-cache"},
          {"UV_PYTHON_INSTALL_DIR", app + "/python"}}},
        {"kit engine", false, "local", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // VIRTUAL_ENV must be dropped from what the child inherits, while unrelated variables like
        // TAVRINE_INHERITED pass through.
        ScopedEnv env{{"VIRTUAL_ENV", "/some/venv"}, {"TAVRINE_INHERITED", "kept"}};
        EngineFolders run = engine_folders();
        run.cache_root = c.cache_root ? std::optional(home() / *c.cache_root) : std::nullopt;
        std::error_code ignored;
        // The venvs are removed first so that only this case's analyser_exists decides whether the
        // analyser interpreter is present.
        fs::remove_all(app_data() / "venvs", ignored);
        if (c.analyser_exists) write_file(app_data() / "venvs/analyser/bin/python", "");

        platform::ChildOptions command;
        apply_uv_env(command, EnginePaths{app_data() / "engine", app_data(), c.shipped}, run);
        ASSERT_TRUE(command.environment);
        auto& got = *command.environment;
        // The test programs carry the stand-in uv beside them, which comes before every other place.
        EXPECT_EQ(got["UV"], (program_dir().value() / "uv").string());
        EXPECT_EQ(got.count("VIRTUAL_ENV"), 0u);
        EXPECT_EQ(got["TAVRINE_INHERITED"], "kept");
        for (const char* name : {"UV_PROJECT_ENVIRONMENT", "UV_PYTHON_PREFERENCE", "UV_CACHE_DIR",
                                 "UV_PYTHON_INSTALL_DIR", "TAVRINE_ANALYSER_PYTHON"}) {
            auto wanted = c.expected.find(name);
            if (wanted == c.expected.end()) {
                EXPECT_EQ(got.count(name), 0u) << name;
            } else {
                std::string value = wanted->second;
                // Every expected value except the preference word is relative to the test home and
                // is made absolute here.
                if (value != "only-managed") value = (home() / value).string();
                EXPECT_EQ(got[name], value) << name;
            }
        }
    }
}

// uv_run builds the argv as uv, run, --directory <engine_dir>/base, one --with per extra package,
// python, the script, then the script's arguments. Paths with spaces and arguments like "a b" stay
// single elements, so no shell quoting is involved. UV_PROJECT_ENVIRONMENT comes from the
// EnginePaths' data folder, not from the run's engine_dir.
TEST_F(UvEnvironment, UvRunStartsTheScriptInTheBaseProjectWithTheUvEnvironment) {
    const fs::path engine = home() / "my engine";
    const struct {
        UvRun run;
        std::vector<std::string> argv;
    } cases[] = {
        {{.uv = "/opt/uv", .engine_dir = engine, .script = engine / "job.py"},
         {"/opt/uv", "run", "--directory", (engine / "base").string(), "python",
          (engine / "job.py").string()}},
        {{.uv = "uv",
          .engine_dir = engine,
          .with = {"anthropic", "mcp>=1.9,<2"},
          .script = engine / "agent.py",
          .args = {"--out", "a b"}},
         {"uv", "run", "--directory", (engine / "base").string(), "--with", "anthropic", "--with",
          "mcp>=1.9,<2", "python", (engine / "agent.py").string(), "--out", "a b"}},
    };
    ScopedEnv env{{"VIRTUAL_ENV", "/some/venv"}};
    for (const auto& c : cases) {
        auto command = uv_run(c.run, EnginePaths{app_data() / "engine", app_data(), true}, engine_folders());
        EXPECT_EQ(command.argv, c.argv);
        ASSERT_TRUE(command.environment);
        EXPECT_EQ(command.environment->count("VIRTUAL_ENV"), 0u);
        EXPECT_EQ((*command.environment)["UV_PROJECT_ENVIRONMENT"], (app_data() / "venvs/base").string());
    }
}

// uv_cache_root appends the data folder's last name to the cache root, ignoring a trailing slash.
// With no root, an empty one or a relative one, it returns the data folder itself. For "/" there
// is no name to append, so "/" comes back.
TEST(UvCacheRoot, TheRunsCacheRootFollowedByTheApplicationDataFoldersName) {
    const struct {
        fs::path app_data;
        std::optional<fs::path> cache_root;
        fs::path expected;
    } cases[] = {
        {"/data/app.tavrine-studio.studio", "/cache", "/cache/app.tavrine-studio.studio"},
        {"/data/app.tavrine-studio.studio/", "/cache", "/cache/app.tavrine-studio.studio"},
        {"/home/ana/.tavrine-studio", "/home/ana/.cache", "/home/ana/.cache/.tavrine-studio"},
        // No cache root, or one that would lie under the working folder: the application data folder.
        {"/data/app.tavrine-studio.studio", std::nullopt, "/data/app.tavrine-studio.studio"},
        {"/data/app.tavrine-studio.studio", "relative", "/data/app.tavrine-studio.studio"},
        {"/data/app.tavrine-studio.studio", "", "/data/app.tavrine-studio.studio"},
        // No name to put under the cache root.
        {"/", "/cache", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uv_cache_root(c.app_data, c.cache_root), c.expected)
            << c.app_data << " " << c.cache_root.value_or("(none)");
}

// A kit engine, one that is not shipped, needs no set-up, so set-up succeeds without work. The
// script install answers ok with false, and the status run emits nothing. Afterwards the store
// reads no live script and no setup, with no uv call, script folder or venvs left behind.
TEST_F(UvEnvironment, AKitEngineChangesNothing) {
    install_live();
    EnginePaths kit{shipped(), app_data(), false};
    EXPECT_FALSE(engine_setup_needed(kit));
    EXPECT_TRUE(setup_engine(kit, engine_folders(), data().writes()).ok());
    auto script = install_live_script(data(), kit);
    ASSERT_TRUE(script.ok());
    EXPECT_FALSE(script.value());

    EngineStatusStore store;
    tavrine::test::RecordingEmitter events;
    run_engine_status(store, events, kit, engine_folders(), storage::AppLog(folders()), data());
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(store.current(), (nlohmann::json{{"live_script", nullptr}, {"setup", "none"}}));
    EXPECT_TRUE(uv_calls().empty());
    EXPECT_FALSE(fs::exists(script_folder()));
    EXPECT_FALSE(fs::exists(app_data() / "venvs"));
}
