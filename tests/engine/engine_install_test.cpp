/*
 * Tests how prepare_engine_files sets up the engine folder and how kit_dir chooses a kit. The
 * shipped engine under resources is copied to app data's engine folder when its ENGINE_VERSION
 * bytes differ from the installed copy's, or when the installed copy has none; an equal version
 * copies nothing. The engine.new and engine.old staging folders must be gone after a copy and left
 * untouched otherwise. Without a shipped version the named kit is used, and with neither the call
 * fails with one fixed sentence.
 */
#include "engine/engine_install.h"

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"
#include "support/temp_env.h"

using namespace tavrine;
using namespace tavrine::engine;
using tavrine::test::read_file;
using tavrine::test::write_file;

namespace fs = std::filesystem;

namespace {

// The exact sentence returned when neither a shipped engine nor a kit is there; the hook test
// expects the same one.
constexpr const char* missing_text =
    "Tavrine's engine is missing from this copy of the app. Reinstall Tavrine Studio.";

class EngineInstall : public tavrine::test::EngineMachine {
protected:
    // Installs from the fixture's resource and app-data folders; with no kit given, only the
    // shipped engine can serve.
    Result<EnginePaths> install(std::optional<fs::path> kit = std::nullopt) {
        return prepare_engine_files(resources(), app_data(), kit);
    }
};

}  // namespace

TEST_F(EngineInstall, FirstStartCopiesTheShippedEngine) {
    auto paths = install();
    ASSERT_TRUE(paths.ok()) << paths.error();
    EXPECT_EQ(paths->engine_dir, app_data() / "engine");
    EXPECT_EQ(paths->app_data, app_data());
    EXPECT_TRUE(paths->shipped);
    EXPECT_EQ(read_file(app_data() / "engine/ENGINE_VERSION"), read_file(shipped() / "ENGINE_VERSION"));
    EXPECT_TRUE(fs::exists(app_data() / "engine/live/Tavrine/__init__.py"));
    EXPECT_TRUE(fs::exists(app_data() / "engine/tavrine/assistant/agent.py"));
    EXPECT_FALSE(fs::exists(app_data() / "engine.new"));
    EXPECT_FALSE(fs::exists(app_data() / "engine.old"));
}

// The marker shows the engine was not copied again; the leftover shows that staging is cleared
// only by a copy.
TEST_F(EngineInstall, SameVersionCopiesNothingAndLeavesStagingAlone) {
    ASSERT_TRUE(install().ok());
    write_file(app_data() / "engine/installed-marker", "kept");
    write_file(app_data() / "engine.new/leftover", "untouched");
    ASSERT_TRUE(install().ok());
    EXPECT_EQ(read_file(app_data() / "engine/installed-marker"), "kept");
    EXPECT_EQ(read_file(app_data() / "engine.new/leftover"), "untouched");
}

TEST_F(EngineInstall, ChangedVersionReplacesTheWholeEngine) {
    // The versions differ only by a final line end: still another version.
    write_file(shipped() / "ENGINE_VERSION", "\"1.0\"");
    ASSERT_TRUE(install().ok());
    write_file(app_data() / "engine/stale.py", "old");
    // An interrupted copy's leftover in engine.new must not reach the new engine, so staging is
    // emptied before the copy.
    write_file(app_data() / "engine.new/leftover-of-an-interrupted-copy", "x");
    write_file(shipped() / "ENGINE_VERSION", "\"1.0\"\n");
    ASSERT_TRUE(install().ok());
    EXPECT_EQ(read_file(app_data() / "engine/ENGINE_VERSION"), "\"1.0\"\n");
    EXPECT_FALSE(fs::exists(app_data() / "engine/stale.py"));
    EXPECT_FALSE(fs::exists(app_data() / "engine/leftover-of-an-interrupted-copy"));
    EXPECT_FALSE(fs::exists(app_data() / "engine.new"));
    EXPECT_FALSE(fs::exists(app_data() / "engine.old"));
}

// An engine folder with no ENGINE_VERSION counts as a different version, so it is replaced whole.
TEST_F(EngineInstall, InstalledEngineWithoutVersionIsReplaced) {
    write_file(app_data() / "engine/half-copied", "x");
    ASSERT_TRUE(install().ok());
    EXPECT_FALSE(fs::exists(app_data() / "engine/half-copied"));
    EXPECT_TRUE(fs::exists(app_data() / "engine/ENGINE_VERSION"));
}

TEST_F(EngineInstall, WithoutAShippedVersionTheKitIsUsedElseTheEngineIsMissing) {
    // Without its version file the shipped engine counts as absent, so the named kit is used as it
    // is and nothing is copied.
    fs::remove(shipped() / "ENGINE_VERSION");
    auto kit = install(home() / "kit");
    ASSERT_TRUE(kit.ok());
    EXPECT_EQ(kit->engine_dir, home() / "kit");
    EXPECT_FALSE(kit->shipped);
    EXPECT_FALSE(fs::exists(app_data() / "engine"));

    EXPECT_EQ(install().error(), missing_text);
    // Having no resource folder at all fails the same way.
    EXPECT_EQ(prepare_engine_files(std::nullopt, app_data(), std::nullopt).error(), missing_text);
}

TEST_F(EngineInstall, AFailedCopyNamesTheSystemError) {
    write_file(home() / "not-a-folder", "");
    // App data is a file here, so nothing can be made under it; the expected text is a fixed
    // prefix followed by the system's message and number.
    auto failed = prepare_engine_files(resources(), home() / "not-a-folder", std::nullopt);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Could not set up Tavrine's engine: Not a directory (os error 20)");
}

// A link in the shipped engine becomes a plain file holding the linked content.
TEST_F(EngineInstall, CopyFollowsLinksToFiles) {
    write_file(home() / "outside.txt", "linked content");
    fs::create_symlink(home() / "outside.txt", shipped() / "linked.txt");
    ASSERT_TRUE(install().ok());
    EXPECT_FALSE(fs::is_symlink(app_data() / "engine/linked.txt"));
    EXPECT_EQ(read_file(app_data() / "engine/linked.txt"), "linked content");
}

// kit_dir's candidates, in order; none of them may be relative to the working folder.
TEST_F(EngineInstall, KitFolderCandidates) {
    // install.json in the run's data folder; the process's HOME holds one that must not count.
    fs::path install_json = data().root() / "install.json";
    // The last fallback, which lies under the run's home rather than the process's.
    fs::path downloads = run_home() / "Downloads/Tavrine";
    fs::path kit_with_server = home() / "dev-kit";
    write_file(kit_with_server / "tavrine_server.py", "");
    // This install.json lies under the process's HOME, not in the run's data folder, so it must
    // never count.
    write_file(home() / "Documents/Ableton/User Library/Tavrine/install.json",
               nlohmann::json{{"kit", kit_with_server.string()}}.dump());

    // The installed engine wins.
    EXPECT_EQ(kit_dir(EnginePaths{"/engine", "/app", true}, "/named", data(), folders().home),
              fs::path("/engine"));
    // The named kit is answered as it is, server file or not.
    EXPECT_EQ(kit_dir(std::nullopt, "/somewhere/without/server", data(), folders().home),
              fs::path("/somewhere/without/server"));
    // A relative or empty named kit is skipped.
    EXPECT_EQ(kit_dir(std::nullopt, "relative/kit", data(), folders().home), downloads);
    EXPECT_EQ(kit_dir(std::nullopt, "", data(), folders().home), downloads);
    // install.json counts only with a server file.
    write_file(install_json, nlohmann::json{{"kit", kit_with_server.string()}}.dump());
    // An install.json in the data folder beats Downloads when its kit holds tavrine_server.py.
    EXPECT_EQ(kit_dir(std::nullopt, std::nullopt, data(), folders().home), kit_with_server);
    write_file(install_json, nlohmann::json{{"kit", (home() / "empty").string()}}.dump());
    EXPECT_EQ(kit_dir(std::nullopt, std::nullopt, data(), folders().home), downloads);
    // A kit value that is not a string falls back to Downloads.
    write_file(install_json, nlohmann::json{{"kit", 7}}.dump());
    EXPECT_EQ(kit_dir(std::nullopt, std::nullopt, data(), folders().home), downloads);
    // No home at all, or a relative one: nothing rather than a path inside the working folder.
    for (const char* home_text : {"", "relative-home"})
        EXPECT_EQ(kit_dir(std::nullopt, std::nullopt, data(), home_text), std::nullopt) << home_text;
    // An absolute home is used as given, even one that does not exist.
    EXPECT_EQ(kit_dir(std::nullopt, std::nullopt, data(), "/profile"),
              fs::path("/profile/Downloads/Tavrine"));
}
