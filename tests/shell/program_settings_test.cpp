// The settings of a run: what each variable gives, and that a running program keeps what it read
// when it started.
#include "shell/program_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>

#include "platform/memory_credential_store.h"
#include "shell/dispatch.h"
#include "support/live/fake_live.h"
#include "support/recording_app.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

using namespace tavrine;
using namespace tavrine::shell;

namespace {

using Table = std::map<std::string, std::string>;

// The table takes the place of the environment. A missing name gives nullopt, which differs from a
// name set to "", and several cases depend on that difference.
ProgramSettings settings_of(const Table& table) {
    return read_program_settings(
        [&table](const char* name) -> std::optional<std::string> {
            auto found = table.find(name);
            if (found == table.end()) return std::nullopt;
            return found->second;
        },
        compiled_config().value());
}

TEST(ProgramSettings, NothingSetGivesTheProgramsOwnSettings) {
    const ProgramSettings settings = settings_of({});
    const account::BackendSettings built_in = account::built_in_backend_settings();
    EXPECT_EQ(settings.backend.url, built_in.url);
    EXPECT_EQ(settings.backend.anon_key, built_in.anon_key);
    EXPECT_EQ(settings.update_key, maintenance::built_in_update_key());
    // With no variable set, the Live port is 10877.
    EXPECT_EQ(settings.live_port, 10877);
    EXPECT_EQ(settings.kit, std::nullopt);
    EXPECT_EQ(settings.resource_dir, std::nullopt);
    EXPECT_FALSE(settings.trace_startup);
    EXPECT_FALSE(settings.stall_watch);
    EXPECT_EQ(settings.test_probe, std::nullopt);
    EXPECT_EQ(settings.test_faults, std::nullopt);
    EXPECT_EQ(settings.test_http_stall, std::nullopt);
}

TEST(ProgramSettings, AStallLimitThatIsNoNumberOfMillisecondsUpToAMinuteIsNone) {
    // Only plain digits from 1 to 60000 milliseconds count. Empty, zero, above a minute, an
    // exponent, a sign, a leading space or an overflowing number each give none.
    for (const char* text : {"", "0", "60001", "100000", "1e3", "-5", " 10", "999999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(settings_of({{"TAVRINE_TEST_HTTP_STALL_MS", text}}).test_http_stall, std::nullopt);
    }
    // 60000 milliseconds is accepted and equals one minute, so the upper bound is inclusive.
    EXPECT_EQ(settings_of({{"TAVRINE_TEST_HTTP_STALL_MS", "60000"}}).test_http_stall,
              std::chrono::minutes(1));
}

TEST(ProgramSettings, EachVariableGivesItsSetting) {
    struct Case {
        const char* name;
        Table table;
        std::function<void(const ProgramSettings&)> check;
    };
    // Empty values are treated differently per variable. Backend, kit and fault table keep "".
    // Resource folder and probe treat "" as none. The switches count as on whenever they are
    // present, and "34567x" falls back to the default port.
    const Case cases[] = {
        {"backend origin loses its trailing slashes",
         {{"TAVRINE_BACKEND_URL", "http://127.0.0.1:8/"}, {"TAVRINE_BACKEND_KEY", "anon"}},
         [](const ProgramSettings& s) {
             EXPECT_EQ(s.backend.url, "http://127.0.0.1:8");
             EXPECT_EQ(s.backend.anon_key, "anon");
         }},
        {"an empty backend stays empty",
         {{"TAVRINE_BACKEND_URL", ""}, {"TAVRINE_BACKEND_KEY", ""}},
         [](const ProgramSettings& s) {
             EXPECT_EQ(s.backend.url, "");
             EXPECT_EQ(s.backend.anon_key, "");
         }},
        {"update key",
         {{"TAVRINE_UPDATE_KEY", "RWQ"}},
         [](const ProgramSettings& s) { EXPECT_EQ(s.update_key, "RWQ"); }},
        {"Live port",
         {{"TAVRINE_LIVE_PORT", "34567"}},
         [](const ProgramSettings& s) { EXPECT_EQ(s.live_port, 34567); }},
        {"a Live port that is no port number",
         {{"TAVRINE_LIVE_PORT", "34567x"}},
         [](const ProgramSettings& s) { EXPECT_EQ(s.live_port, 10877); }},
        {"kit, as set",
         {{"TAVRINE_KIT", "relative/kit"}},
         [](const ProgramSettings& s) { EXPECT_EQ(s.kit, "relative/kit"); }},
        {"an empty kit is set",
         {{"TAVRINE_KIT", ""}},
         [](const ProgramSettings& s) { EXPECT_EQ(s.kit, ""); }},
        {"resources",
         {{"TAVRINE_RESOURCE_DIR", "/opt/tavrine/resources"}},
         [](const ProgramSettings& s) { EXPECT_EQ(s.resource_dir, "/opt/tavrine/resources"); }},
        {"empty resources name none",
         {{"TAVRINE_RESOURCE_DIR", ""}},
         [](const ProgramSettings& s) { EXPECT_EQ(s.resource_dir, std::nullopt); }},
        {"switches count when set, even empty",
         {{"TAVRINE_TRACE_STARTUP", ""}, {"TAVRINE_STALL_WATCH", ""}},
         [](const ProgramSettings& s) {
             EXPECT_TRUE(s.trace_startup);
             EXPECT_TRUE(s.stall_watch);
         }},
        {"probe script",
         {{"TAVRINE_TEST_PROBE", "/tmp/probe.js"}},
         [](const ProgramSettings& s) { EXPECT_EQ(s.test_probe, "/tmp/probe.js"); }},
        {"an empty probe names none",
         {{"TAVRINE_TEST_PROBE", ""}},
         [](const ProgramSettings& s) { EXPECT_EQ(s.test_probe, std::nullopt); }},
        {"fault table, as set",
         {{"TAVRINE_TEST_FAULTS", ""}},
         [](const ProgramSettings& s) { EXPECT_EQ(s.test_faults, ""); }},
        {"stall limit",
         {{"TAVRINE_TEST_HTTP_STALL_MS", "1000"}},
         [](const ProgramSettings& s) { EXPECT_EQ(s.test_http_stall, std::chrono::milliseconds(1000)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(settings_of(c.table));
    }
}

// A Live that appears on another port after the start is not asked: the port was read once.
TEST(ProgramSettings, ARunningProgramKeepsTheLivePortItStartedWith) {
    test::IsolatedHome home;  // TAVRINE_LIVE_PORT names a port where nothing listens
    // The settings are read here, before the fake Live exists, and the dispatcher below is built
    // from them.
    const ProgramSettings settings = program_settings_from_environment(compiled_config().value());
    test::RecordingApp app;
    platform::MemoryCredentialStore store;
    account::Account account{{settings.backend, &store}};
    assistant::Assistant assistant;
    const Services services = build_services(settings, compiled_config().value(), account);
    BlockingPool pool;
    Dispatcher dispatcher{{app, account, assistant, services}, pool};

    test::FakeLive live;  // from here on TAVRINE_LIVE_PORT names this fake
    // The fake would answer the status question if anything connected to it.
    live.answer("get_session_info", test::LiveReply::whole(R"({"result":{"tempo":120,"track_count":2}})"));
    std::promise<Result<json>> answered;
    // The answer arrives through the callback, possibly on a pool thread. The promise carries it
    // back to the test thread.
    dispatcher.handle_call("ableton_status", json::object(),
                           [&](Result<json> answer) { answered.set_value(std::move(answer)); });
    auto answer = answered.get_future();
    // The 20-second bound makes a hang fail the test instead of blocking it.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto status = answer.get();
    ASSERT_TRUE(status.ok()) << status.error();
    // Not connected, and zero connections on the fake: the dispatcher asked only the port read at
    // the start.
    EXPECT_EQ(status.value(), (json{{"connected", false}}));
    EXPECT_EQ(live.connections(), 0u);
}

// The folders are read with the other settings, once, and every subsystem is handed the same: a
// home changed afterwards moves nothing.
TEST(ProgramSettings, EverySubsystemIsHandedTheFoldersReadAtTheStart) {
    test::IsolatedHome home;
    const ProgramSettings settings = program_settings_from_environment(compiled_config().value());
    platform::MemoryCredentialStore store;
    account::Account account{{settings.backend, &store}};
    const Services services = build_services(settings, compiled_config().value(), account);
    // HOME and XDG_DATA_HOME move only after the settings and services are built. The folders must
    // still be the isolated home's.
    test::ScopedEnv moved{{"HOME", "/elsewhere"}, {"XDG_DATA_HOME", "/elsewhere/data"}};

    const Folders expected = test::folders_under(home.home());
    // The settings and the built services must both hold the folders read at the start.
    for (const Folders* folders : {&settings.folders, &services.folders}) {
        EXPECT_EQ(folders->home, expected.home);
        EXPECT_EQ(folders->data, expected.data);
        EXPECT_EQ(folders->app_data, expected.app_data);
        EXPECT_EQ(folders->log_file, expected.log_file);
        EXPECT_EQ(folders->cache_root, expected.cache_root);
    }
    // The subsystems below the shell are handed only the folders they use.
    for (const engine::EngineFolders* folders : {&services.agent.folders, &services.studio.folders}) {
        EXPECT_EQ(folders->home, expected.home);
        EXPECT_EQ(folders->cache_root, expected.cache_root);
    }
    EXPECT_EQ(services.report.home, expected.home);
    for (const storage::AppLog* log : {&services.log, &services.agent.log, &services.report.log})
        EXPECT_EQ(log->file(), expected.log_file);
    // The data folder is one: each subsystem's copy has the run's path and the run's write gate,
    // so a removal that closes it stops their writes too.
    for (const storage::DataFolder* data :
         {&services.report.data, &services.studio.data, &services.snapshots.data}) {
        EXPECT_EQ(data->root(), expected.data);
        // Compares addresses: each copy shares the run's one write gate rather than having its
        // own.
        EXPECT_EQ(&data->writes(), &services.data.writes());
    }
    // The services' data gate is the same object the folders hold through their pointer.
    EXPECT_EQ(&services.data.writes(), services.folders.writes.get()) << "the log's writes pass it too";
}

}  // namespace
