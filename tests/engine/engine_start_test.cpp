// Starts of the program as the engine sees them: the install, the Remote Script and the set-up,
// each reported as "engine-status" events.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/engine_fixture.h"
#include "engine/engine_install.h"
#include "engine/engine_status.h"
#include "engine/remote_script.h"
#include "engine/uv_env.h"
#include "storage/app_log.h"
#include "support/recording_emitter.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

using namespace tavrine;
using namespace tavrine::engine;
using nlohmann::json;
using tavrine::test::read_file;
using tavrine::test::ScopedEnv;
using tavrine::test::write_file;

namespace fs = std::filesystem;

namespace {

// Each start() builds its own status store and emitter, so statuses and events do not carry over
// between starts; only the files on disk do, as between two runs of the program.
class EngineStart : public tavrine::test::EngineMachine {
protected:
    // One start of the program: a fresh status, the install, then the engine status thread's work.
    std::vector<json> start() {
        EngineStatusStore store;
        tavrine::test::RecordingEmitter events;
        // The install runs before the status work because that work needs the engine paths it
        // returns.
        auto paths = prepare_engine_files(resources(), app_data(), std::nullopt);
        EXPECT_TRUE(paths.ok()) << paths.error();
        // The run's log is built from the fixture's folders, so its lines land in
        // folders().log_file, where the tests look for patches.
        run_engine_status(store, events, paths.value(), engine_folders(), storage::AppLog(folders()), data());
        last_status_ = store.current();
        // An event with any other name fails here; payloads then keeps only the engine-status
        // events, in order.
        for (const auto& [name, payload] : events.events()) EXPECT_EQ(name, "engine-status");
        return events.payloads("engine-status");
    }

    // The uv calls of a full set-up, in order. Only the analyser gets a venv call; the base
    // environment is reached through sync, with UV_PROJECT_ENVIRONMENT pointing at venvs/base.
    std::vector<std::vector<std::string>> full_setup_calls() const {
        return {{"sync", "--directory", (app_data() / "engine/base").string()},
                {"venv", (app_data() / "venvs/analyser").string()},
                {"pip", "install", "--python", (app_data() / "venvs/analyser/bin/python").string(), "numpy",
                 "scipy", "soundfile", "matplotlib", "mcp<2"}};
    }

    // What the store held when the latest start() ended.
    json last_status_;
};

}  // namespace

TEST_F(EngineStart, FirstStartInstallsTheScriptAndPreparesBothEnvironments) {
    install_live();
    // The script is in place before the set-up begins, so even the first event, whose setup is
    // still none, says installed.
    auto events = start();
    EXPECT_EQ(events, (std::vector<json>{
                          {{"live_script", "installed"}, {"setup", "none"}},
                          {{"live_script", "installed"}, {"setup", "running"}},
                          {{"live_script", "installed"}, {"setup", "done"}},
                      }));
    EXPECT_EQ(last_status_, events.back());
    EXPECT_EQ(read_file(script_folder() / "__init__.py"), read_file(shipped() / "live/Tavrine/__init__.py"));
    // A first install replaces nothing, so there is no .previous copy, and its temporary is gone.
    EXPECT_FALSE(fs::exists(script_folder() / "__init__.py.previous"));
    EXPECT_FALSE(fs::exists(script_folder() / "__init__.py.tmp"));
    EXPECT_TRUE(fs::exists(app_data() / "venvs/base/bin/python"));
    EXPECT_TRUE(fs::exists(app_data() / "venvs/analyser/bin/python"));

    EXPECT_EQ(uv_calls(), full_setup_calls());
    // Every uv child got the environment of the shipped engine.
    for (const auto& call : uv_log()) {
        // The uv binary is looked up under the run's home, not the process's HOME.
        EXPECT_EQ(call["env"]["UV"], find_uv(run_home()).string());
        // The fixture unset VIRTUAL_ENV, and the children must not get one either.
        EXPECT_FALSE(call["env"].contains("VIRTUAL_ENV"));
        EXPECT_EQ(call["env"]["UV_PROJECT_ENVIRONMENT"], (app_data() / "venvs/base").string());
        EXPECT_EQ(call["env"]["UV_CACHE_DIR"],
                  (run_home() / ".cache/app.tavrine-studio.studio/uv-cache").string());
    }
    // The patches, not the whole objects, go to the run's log, in order.
    std::string log = read_file(folders().log_file.value());
    // Each log line holds only the keys that changed, so the installed line has no setup key.
    auto installed = log.find(R"([engine] {"live_script":"installed"})");
    auto running = log.find(R"([engine] {"setup":"running"})");
    auto done = log.find(R"([engine] {"setup":"done"})");
    ASSERT_NE(installed, std::string::npos);
    ASSERT_NE(running, std::string::npos);
    ASSERT_NE(done, std::string::npos);
    EXPECT_LT(installed, running);
    EXPECT_LT(running, done);
}

TEST_F(EngineStart, SecondStartWithNothingChangedSaysNothing) {
    install_live();
    start();
    forget_uv_calls();
    write_file(app_data() / "engine/installed-marker", "not copied again");
    // With the same engine version and the same script there is nothing to announce, no set-up to
    // run and nothing to copy.
    auto events = start();
    EXPECT_TRUE(events.empty());
    // This is the fresh store's default: the second start changed nothing in it.
    EXPECT_EQ(last_status_, (json{{"live_script", nullptr}, {"setup", "none"}}));
    EXPECT_TRUE(uv_calls().empty());
    EXPECT_EQ(read_file(app_data() / "engine/installed-marker"), "not copied again");
}

TEST_F(EngineStart, EngineUpdateReplacesTheScriptAndKeepsThePreviousOne) {
    install_live();
    start();
    forget_uv_calls();
    std::string old_script = read_file(script_folder() / "__init__.py");
    write_file(app_data() / "engine/tavrine/stale.py", "gone after the update");
    // A compiled cache beside the old script must go with it.
    write_file(script_folder() / "__pycache__/__init__.cpython-311.pyc", "compiled");
    // Raising the shipped version makes the next start copy the engine again and replace the
    // script.
    write_file(shipped() / "ENGINE_VERSION", "\"0.2.0\"\n");
    write_file(shipped() / "live/Tavrine/__init__.py", "# the new script\n");

    auto events = start();
    // Only the script changed: setup stays none and uv is not called again, even though the engine
    // was replaced.
    EXPECT_EQ(events, (std::vector<json>{{{"live_script", "updated"}, {"setup", "none"}}}));
    EXPECT_EQ(read_file(script_folder() / "__init__.py"), "# the new script\n");
    EXPECT_EQ(read_file(script_folder() / "__init__.py.previous"), old_script);
    EXPECT_FALSE(fs::exists(script_folder() / "__pycache__"));
    EXPECT_FALSE(fs::exists(app_data() / "engine/tavrine/stale.py"));
    EXPECT_EQ(read_file(app_data() / "engine/ENGINE_VERSION"), "\"0.2.0\"\n");
    EXPECT_TRUE(uv_calls().empty());
}

TEST_F(EngineStart, SetUpFailureIsReportedAndKeptForLaterReaders) {
    install_live();
    ScopedEnv fail{{"TAVRINE_UV_FAIL", "pip:1:Resolving\\nno matching distribution for mcp<2\\n"}};
    auto events = start();
    json failed = {{"live_script", "installed"},
                   {"message", "Installing the audio analyser: no matching distribution for mcp<2"},
                   {"setup", "error"}};
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], (json{{"live_script", "installed"}, {"setup", "running"}}));
    EXPECT_EQ(events[2], failed);
    EXPECT_EQ(last_status_, failed);
    // pip is the last call, so the failure still leaves the full list of calls.
    EXPECT_EQ(uv_calls(), full_setup_calls());
}

TEST_F(EngineStart, WithoutLiveNoScriptIsWrittenAndNoFolderMade) {
    auto events = start();
    // Without Live there is no installed event: the first event is the set-up starting, with
    // live_script null.
    EXPECT_EQ(events, (std::vector<json>{{{"live_script", nullptr}, {"setup", "running"}},
                                         {{"live_script", nullptr}, {"setup", "done"}}}));
    // Not even the User Library folder is made.
    EXPECT_FALSE(fs::exists(user_library()));
}

// What the User Library holds before the program starts, and what the start makes of it.
struct LibraryCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // path under the User Library, bytes
    std::vector<const char*> folders;                        // empty folders under it
    // The value is installed, updated, or null when no script may be written.
    json live_script;                                        // the announcement, or null
};

// EngineStart run once per LibraryCase, with each test named after its case.
class ScriptPlace : public EngineStart, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(ScriptPlace, TheScriptGoesOnlyWhereLiveKeepsItsLibrary) {
    const LibraryCase& c = GetParam();
    for (const auto& [path, bytes] : c.files) write_file(user_library() / path, bytes);
    for (const char* folder : c.folders) fs::create_directories(user_library() / folder);
    auto events = start();
    // Each case is a first start, so the set-up emits events even when no script is written.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["live_script"], c.live_script);
    EXPECT_EQ(last_status_["live_script"], c.live_script);
    // A library without Live is not a failure, so no error is reported.
    EXPECT_FALSE(last_status_.contains("live_script_error"));
    bool announced = !c.live_script.is_null();
    EXPECT_EQ(fs::exists(script_folder() / "__init__.py"), announced);
    if (announced)
        EXPECT_EQ(read_file(script_folder() / "__init__.py"),
                  read_file(shipped() / "live/Tavrine/__init__.py"));
    else
        EXPECT_FALSE(fs::exists(script_folder())) << "a folder was made where Live is not";
}

// Our own Tavrine folder, with or without an empty Remote Scripts folder, is not taken as Live's
// library. A Live preset folder, another script, a Library.cfg or our older script is. An older
// script of ours gives updated rather than installed.
INSTANTIATE_TEST_SUITE_P(
    LibraryContents, ScriptPlace,
    ::testing::Values(
        LibraryCase{"OnlyOurDataFolder", {{"Tavrine/profile.json", "{}"}}, {}, nullptr},
        LibraryCase{"AnEmptyLibrary", {}, {""}, nullptr},
        LibraryCase{"OurDataAndAnEmptyRemoteScriptsFolder",
                    {{"Tavrine/profile.json", "{}"}},
                    {"Remote Scripts"},
                    nullptr},
        LibraryCase{
            "LivesOwnPresets", {{"Tavrine/profile.json", "{}"}}, {"Presets/Audio Effects"}, "installed"},
        LibraryCase{"AnotherRemoteScript",
                    {{"Remote Scripts/Other/__init__.py", "# someone else's"}},
                    {},
                    "installed"},
        LibraryCase{"AFileOfLives", {{"Library.cfg", "<Ableton/>"}}, {}, "installed"},
        LibraryCase{
            "OurScriptAlreadyThere",
            {{"Tavrine/profile.json", "{}"}, {"Remote Scripts/Tavrine/__init__.py", "# an older script"}},
            {},
            "updated"}),
    [](const ::testing::TestParamInfo<LibraryCase>& library) { return std::string(library.param.name); });

TEST_F(EngineStart, AScriptThatCannotBeWrittenIsReportedAndTheSetUpGoesOn) {
    install_live();
    // A file named Remote Scripts makes the script's folder impossible to create.
    write_file(user_library() / "Remote Scripts", "a file where the folder belongs");
    auto events = start();
    ASSERT_EQ(events.size(), 3u);
    // The failure is reported beside live_script null instead of failing the start.
    EXPECT_EQ(
        events[0],
        (json{{"live_script", nullptr},
              {"live_script_error",
               "Could not write Tavrine's script into Live's User Library: Not a directory (os error 20)"},
              {"setup", "none"}}));
    EXPECT_EQ(events[2]["setup"], "done");
    // The error stays in the status after later patches, because patches merge rather than
    // replace.
    EXPECT_TRUE(events[2].contains("live_script_error"));
}

TEST(EngineStatusStore, PatchesMergeAndNonObjectsChangeNothing) {
    tavrine::test::TempDir dir;
    const Folders folders = tavrine::test::folders_under(dir.path());
    const std::optional<fs::path> log = folders.log_file;
    EngineStatusStore store;
    tavrine::test::RecordingEmitter events;
    EXPECT_EQ(store.current(), (json{{"live_script", nullptr}, {"setup", "none"}}));
    const storage::AppLog run_log(folders);
    // An object patch merges into the status, and its keys, extra included, stay in every later
    // status.
    store.emit(events, run_log, {{"setup", "running"}, {"extra", 1}});
    // An array is not a patch: the same status is emitted again, unchanged.
    store.emit(events, run_log, json::array({1, 2}));
    // A run without a log still merges and emits.
    store.emit(events, storage::AppLog(), {{"setup", "done"}});
    auto payloads = events.payloads("engine-status");
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads[1], payloads[0]);
    EXPECT_EQ(payloads[2], (json{{"extra", 1}, {"live_script", nullptr}, {"setup", "done"}}));
    const std::string written = read_file(log.value());
    // The log line is the patch with its keys in sorted order, as nlohmann's default object keeps
    // them.
    EXPECT_NE(written.find(R"([engine] {"extra":1,"setup":"running"})"), std::string::npos) << written;
    // The third emit had no log, so done never reached the file.
    EXPECT_EQ(written.find("done"), std::string::npos) << written;
}

namespace {

// An emitter that holds the first emit until told to go on, as a slow receiver would.
class HeldEmitter : public EventEmitter {
public:
    // Signals that the emit began, then blocks until the test releases it.
    void emit(const std::string&, const json&) override {
        entered_.set_value();
        release_.get_future().wait();
    }
    std::promise<void> entered_;
    std::promise<void> release_;
};

}  // namespace

TEST(EngineStatusStore, ReadersNeverWaitForAnEmitInProgress) {
    tavrine::test::TempDir dir;
    EngineStatusStore store;
    HeldEmitter held;
    std::thread emitter([&] {
        store.emit(held, storage::AppLog(tavrine::test::folders_under(dir.path())), {{"setup", "running"}});
    });
    held.entered_.get_future().wait();
    // The read happens while the emitter is stuck inside emit; the read gets two seconds to
    // answer.
    auto read = std::async(std::launch::async, [&] { return store.current(); });
    bool answered = read.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // The emit is released and the thread joined before the assertion, so a failing read does not
    // return while the thread is still blocked and joinable.
    held.release_.set_value();
    emitter.join();
    ASSERT_TRUE(answered);
    // The patch is already readable while its emit is still under way.
    EXPECT_EQ(read.get(), (json{{"live_script", nullptr}, {"setup", "running"}}));
}

// Two copies of the program that start at once both bring the script up to date, each through a
// temporary of its own: neither renames the other's half-written one into Live's place.
TEST_F(EngineStart, TwoInstallsAtOnceBothSucceedAndLeaveTheWholeScript) {
    install_live();
    auto paths = prepare_engine_files(resources(), app_data(), std::nullopt);
    ASSERT_TRUE(paths.ok()) << paths.error();
    // Long enough that the two writes overlap.
    std::string script = "# the new script\n";
    while (script.size() < (4u << 20)) script += "# padding line of the new script, long enough\n";
    write_file(paths->engine_dir / "live/Tavrine/__init__.py", script);
    const fs::path target = script_folder() / "__init__.py";

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from an older script, so both installs have something to replace.
        write_file(target, "# an older script\n");
        auto install = [&] { return install_live_script(data(), paths.value()); };
        auto first = std::async(std::launch::async, install);
        auto second = std::async(std::launch::async, install);
        auto one = first.get();
        auto two = second.get();
        ASSERT_TRUE(one.ok()) << one.error();
        ASSERT_TRUE(two.ok()) << two.error();
        // A plain comparison is used, so a failure prints the sentence rather than four megabytes
        // of text.
        ASSERT_TRUE(read_file(target) == script) << "the script in Live's place is not the whole new one";
    }
}

// Temporaries that killed installs left beside the script go at the next look, the old fixed name
// among them; nothing else in the folder is touched.
TEST_F(EngineStart, TemporariesThatKilledInstallsLeftAreSwept) {
    install_live();
    start();
    // One leftover under the fixed name and one under a suffixed name.
    for (const char* leftover : {"__init__.py.tmp", "__init__.py.tmp-Ab12Cd"})
        write_file(script_folder() / leftover, "# half a script");
    // A name that only begins the same way, and an unrelated file, must both survive the sweep.
    for (const char* kept : {"__init__.py.tmp-keep", "notes.txt"}) write_file(script_folder() / kept, "kept");

    // The second start, with Live's script already current, does the sweep.
    start();
    EXPECT_FALSE(fs::exists(script_folder() / "__init__.py.tmp"));
    EXPECT_FALSE(fs::exists(script_folder() / "__init__.py.tmp-Ab12Cd"));
    EXPECT_EQ(read_file(script_folder() / "__init__.py.tmp-keep"), "kept");
    EXPECT_EQ(read_file(script_folder() / "notes.txt"), "kept");
}
