// The engine as the setup hook meets it: the run's engine record and the process-wide status.
#include <gtest/gtest.h>

#include "core/json_text.h"
#include "engine/engine.h"
#include "support/recording_emitter.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

using namespace tavrine;
using nlohmann::json;
namespace fs = std::filesystem;

TEST(EngineHook, MissingEngineIsOneErrorThenAKitIsSetOnce) {
    tavrine::test::TempDir machine;
    tavrine::test::ScopedEnv env{{"TAVRINE_UV_LOG", (machine / "uv-calls.jsonl").string()}};
    tavrine::test::RecordingEmitter events;
    const Folders folders = tavrine::test::folders_under(machine / "home");
    const storage::DataFolder data(folders);
    const storage::AppLog log(folders);
    // The run's record, as the services make it: empty until an install sets it.
    const engine::InstalledEngine engine;
    const fs::path& app_data = folders.app_data;

    // No shipped engine and no kit: the hook reports one error and starts no thread.
    auto kit = engine::kit_dir(engine, std::nullopt, data, folders.home);
    ASSERT_TRUE(kit);
    EXPECT_EQ(*kit, machine / "home/Downloads/Tavrine");
    EXPECT_FALSE(engine::is_engine_kit(*kit));
    auto installed = engine::install_engine_files(engine, machine / "resources", app_data, std::nullopt);
    ASSERT_FALSE(installed.ok());
    engine::emit_engine_status(events, log, {{"message", installed.error()}, {"setup", "error"}});
    json failed = {
        {"live_script", nullptr},
        {"message", "Tavrine's engine is missing from this copy of the app. Reinstall Tavrine Studio."},
        {"setup", "error"}};
    EXPECT_EQ(events.events(), (std::vector<std::pair<std::string, json>>{{"engine-status", failed}}));
    EXPECT_NE(tavrine::test::read_file(folders.log_file.value())
                  .find(R"([engine] {"message":"Tavrine's engine is)"),
              std::string::npos)
        << "the patch goes to the run's log";
    EXPECT_EQ(engine::engine_status_command(), failed);
    EXPECT_FALSE(engine.paths());
    EXPECT_FALSE(fs::exists(machine / "uv-calls.jsonl"));
    EXPECT_FALSE(fs::exists(app_data));

    // A kit is recorded once; later installs change nothing, and the kit's thread says nothing.
    tavrine::test::write_file(machine / "kit/tavrine_server.py", "");
    ASSERT_TRUE(engine::install_engine_files(engine, std::nullopt, app_data, machine / "kit").ok());
    ASSERT_TRUE(engine::install_engine_files(engine, std::nullopt, app_data, machine / "other-kit").ok());
    auto paths = engine.paths();
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->engine_dir, machine / "kit");
    EXPECT_FALSE(paths->shipped);
    EXPECT_EQ(engine::kit_dir(engine, std::nullopt, data, folders.home), machine / "kit");
    engine::engine_status_thread(events, engine, {folders.home, folders.cache_root}, log, data);
    EXPECT_EQ(events.events().size(), 1u);
    EXPECT_EQ(engine::current_engine_status(), failed);
}
