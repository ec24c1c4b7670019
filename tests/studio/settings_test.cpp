// The studio settings files and the Quick Add slot, in a data folder handed in, with a temporary engine.

#include <gtest/gtest.h>
#include <signal.h>

#include "core/json_text.h"
#include "storage/data_folder.h"
#include "studio/studio.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
class StudioSettings : public ::testing::Test {
protected:
    fs::path data() const { return folders.data; }
    fs::path shipped_catalogue() const { return kit.path() / "tavrine" / "fastloader" / "plugins.json"; }

    // The studio as the program gives it, with the test's kit named.
    json load() const {
        return studio::load_studio(
            {.kit = kit.path().string(), .folders = {folders.home, folders.cache_root}, .data = data_folder});
    }

    test::TempDir home;
    const Folders folders = test::folders_under(home.path());
    // The data folder the studio is handed, as the program makes it from its folders.
    const storage::DataFolder data_folder{folders};
    test::TempDir kit;
};

TEST_F(StudioSettings, AnEmptyStudioLoadsAsNullsWithTheSwitchOn) {
    EXPECT_EQ(load(), (json{{"catalogue", nullptr},
                            {"catalogueFrom", nullptr},
                            {"devices", nullptr},
                            {"enhance", true},
                            {"profile", nullptr},
                            {"userDir", data().string()}}));
    EXPECT_FALSE(fs::exists(data()));
}

TEST_F(StudioSettings, TheSwitchIsOffOnlyForAStoredBooleanFalse) {
    struct Case {
        const char* file;
        bool enhance;
    };
    for (const Case& c : {Case{R"({"enabled": false})", false}, Case{R"({"enabled": true})", true},
                          Case{R"({"enabled": "false"})", true}, Case{R"([false])", true},
                          Case{R"({"enabled": 0})", true}, Case{"not json", true}}) {
        test::write_file(data() / "enhance_state.json", c.file);
        EXPECT_EQ(load()["enhance"], c.enhance) << c.file;
    }
}

TEST_F(StudioSettings, TheCatalogueIsTheDataFoldersWhileItExistsElseTheEngines) {
    // Each answer says where its catalogue came from: the engine's shipped copy was never read
    // from Live; the data folder's is what the plugin scan wrote.
    test::write_file(shipped_catalogue(), R"([{"name": "Shipped"}])");
    EXPECT_EQ(load()["catalogue"], json::parse(R"([{"name": "Shipped"}])"));
    EXPECT_EQ(load()["catalogueFrom"], "engine");

    test::write_file(data() / "plugins.json", R"([{"name": "Own"}])");
    EXPECT_EQ(load()["catalogue"], json::parse(R"([{"name": "Own"}])"));
    EXPECT_EQ(load()["catalogueFrom"], "live");

    // An unreadable own catalogue is null: the engine's copy is not tried then.
    test::write_file(data() / "plugins.json", "[{");
    EXPECT_EQ(load()["catalogue"], nullptr);
    EXPECT_EQ(load()["catalogueFrom"], "live");
}

TEST_F(StudioSettings, SavedValuesAreStoredAsSentWithTheirKeysSorted) {
    json profile =
        json::parse(R"({"version": 1, "sample_banks": [{"path": "/b", "label": "b"}, {"path": "/a"}],
                                   "defaults": {"tempo": null, "key": "Am"}, "notes": ""})");
    auto saved = studio::save_profile(profile, data_folder);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), (data() / "profile.json").string());
    EXPECT_EQ(test::read_file(data() / "profile.json"),
              "{\n  \"defaults\": {\n    \"key\": \"Am\",\n    \"tempo\": null\n  },\n  \"notes\": \"\",\n"
              "  \"sample_banks\": [\n    {\n      \"label\": \"b\",\n      \"path\": \"/b\"\n    },\n"
              "    {\n      \"path\": \"/a\"\n    }\n  ],\n  \"version\": 1\n}");

    json devices = json::parse(R"([{"uri": "query:AudioFx#EQ%20Eight", "label": "EQ Eight"}])");
    EXPECT_EQ(studio::save_devices(devices, data_folder).value(), (data() / "devices.json").string());
    EXPECT_EQ(load()["devices"], devices);
    EXPECT_EQ(load()["profile"], profile);

    // null is stored too, and reads back as no profile: the page's first run.
    ASSERT_TRUE(studio::save_profile(nullptr, data_folder).ok());
    EXPECT_EQ(test::read_file(data() / "profile.json"), "null");
    EXPECT_EQ(load()["profile"], nullptr);
}

TEST_F(StudioSettings, AFailedWriteAnswersTheSystemsTextAndChangesNothing) {
    // The data folder's place is taken by a file, so no folder can be made there.
    test::write_file(data(), "");
    for (const auto& answer :
         {studio::save_profile(json::object(), data_folder), studio::save_devices(json::array(), data_folder),
          studio::set_enhance(true, data_folder)}) {
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "Not a directory (os error 20)");
    }
}

TEST_F(StudioSettings, TheSampleIndexSummaryIsTheDataFoldersIndex) {
    EXPECT_EQ(studio::sample_index_info(data_folder), nullptr);
    test::write_file(data() / "sample_index.json", R"({"banks": ["/a"], "file_count": 7, "updated": 5})");
    EXPECT_EQ(studio::sample_index_info(data_folder),
              (json{{"banks", {"/a"}}, {"file_count", 7}, {"updated", 5}}));
}

platform::ChildProcess long_sleeper() {
    platform::ChildOptions sleeper;
    sleeper.argv = {"sleep", "600"};
    sleeper.stdin_mode = platform::Stdio::Pipe;
    auto started = platform::ChildProcess::start(sleeper);
    EXPECT_TRUE(started.ok()) << started.error();
    return std::move(started).value();
}

bool process_exists(int pid) {
    return ::kill(pid, 0) == 0;
}

TEST_F(StudioSettings, TheSwitchTurnedOffStopsTheQuickAddProcessOnlyAfterItsWrite) {
    studio::stop_quick_add();  // an empty slot: nothing happens
    EXPECT_FALSE(studio::quick_add_held_for_test());

    auto sleeper = long_sleeper();
    const int pid = sleeper.pid();
    studio::hold_quick_add_for_test(std::move(sleeper));

    ASSERT_TRUE(studio::set_enhance(true, data_folder).ok());
    EXPECT_TRUE(studio::quick_add_held_for_test());

    fs::path folder = data();
    fs::remove(folder / "enhance_state.json");
    test::write_file(folder / "enhance_state.json" / "in the way", "");  // the write of false fails
    EXPECT_FALSE(studio::set_enhance(false, data_folder).ok());
    EXPECT_TRUE(studio::quick_add_held_for_test());
    EXPECT_TRUE(process_exists(pid));

    fs::remove_all(folder / "enhance_state.json");
    auto written = studio::set_enhance(false, data_folder);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written.value(), (folder / "enhance_state.json").string());
    EXPECT_EQ(test::read_file(folder / "enhance_state.json"), "{\n  \"enabled\": false\n}");
    EXPECT_FALSE(studio::quick_add_held_for_test());
    EXPECT_FALSE(process_exists(pid));  // ended and reaped
}

}  // namespace
}  // namespace tavrine
