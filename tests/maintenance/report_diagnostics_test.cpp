// The diagnostics of a report, over the folders of a run under a temporary home.

#include "maintenance/report_diagnostics.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_env.h"
#include "support/test_folders.h"

namespace tavrine::maintenance {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class DiagnosticsTest : public ::testing::Test {
protected:
    fs::path data() const { return folders.data; }
    fs::path app_log() const { return folders.log_file.value(); }
    fs::path quick_add_log() const { return home.path() / "Library/Logs/TavrineQuickAdd.log"; }
    fs::path live_entry(const std::string& name) const {
        return home.path() / "Library/Preferences/Ableton" / name;
    }
    json report(const std::optional<fs::path>& engine_dir = std::nullopt) const {
        return build_report("0.1.1", folders.home, storage::AppLog(folders), data_folder, engine_dir,
                            {{"connected", false}}, {{"setup", "ready"}});
    }
    // Gives the Live log its modification time, whole seconds since 1970.
    static void set_time(const fs::path& file, int seconds) {
        fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                      std::chrono::sys_seconds(std::chrono::seconds(seconds))));
    }

    test::TempDir home;
    const Folders folders = test::folders_under(home.path());
    const storage::DataFolder data_folder{folders};
};

TEST_F(DiagnosticsTest, NineKeysInOrderAndNothingToReadGivesEmptyValues) {
    const json r = report();
    std::vector<std::string> keys;
    for (const auto& [key, value] : r.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "app_log", "engine", "engine_status", "live", "live_log",
                                              "os", "quick_add_log", "studio"}));
    EXPECT_EQ(r["app"], "0.1.1");
    EXPECT_EQ(r["app_log"], "");
    EXPECT_EQ(r["engine"], nullptr);
    EXPECT_EQ(r["engine_status"], (json{{"setup", "ready"}}));
    EXPECT_EQ(r["live"], (json{{"connected", false}}));
    EXPECT_EQ(r["live_log"], nullptr);
    EXPECT_EQ(r["os"], "linux (x86_64)");
    EXPECT_EQ(r["quick_add_log"], "");
    EXPECT_EQ(r["studio"], (json{{"has_profile", false},
                                 {"plugins_in_catalogue", nullptr},
                                 {"sample_banks", nullptr},
                                 {"samples_indexed", nullptr}}));
}

TEST_F(DiagnosticsTest, EngineVersionOnlyWhenItIsOneJsonDocument) {
    const fs::path engine = home.path() / "engine";
    struct Case {
        std::optional<std::string> file;
        json expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, nullptr},
        {"1.2.3", nullptr},
        {"\"1.2.3\"", "1.2.3"},
        {"{\"version\": \"1.2.3\", \"build\": 4}", {{"build", 4}, {"version", "1.2.3"}}},
        {"\"1.2.3\" trailing", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        fs::remove(engine / "ENGINE_VERSION");
        if (c.file) write_file(engine / "ENGINE_VERSION", *c.file);
        EXPECT_EQ(report(engine)["engine"], c.expected) << c.file.value_or("(missing)");
    }
    write_file(engine / "ENGINE_VERSION", "\"1.2.3\"");
    EXPECT_EQ(report(std::nullopt)["engine"], nullptr) << "no engine folder known";
}

TEST_F(DiagnosticsTest, StudioCounts) {
    struct Case {
        const char* name;
        std::optional<std::string> profile, plugins, index;
        json expected;  // has_profile, plugins_in_catalogue, sample_banks, samples_indexed
    };
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, std::nullopt, std::nullopt, {false, nullptr, nullptr, nullptr}},
        {"all counted",
         R"({"sample_banks": [{}, {}, {}]})",
         "[1, 2]",
         R"({"file_count": 1234})",
         {true, 2, 3, 1234}},
        {"profile without banks", "{}", "[]", R"({"file_count": 0})", {true, 0, nullptr, 0}},
        {"banks not a list, catalogue an object",
         R"({"sample_banks": {}})",
         R"({"a": 1})",
         R"({})",
         {true, 0, nullptr, 0}},
        {"negative count", "[]", "not json", R"({"file_count": -3})", {true, nullptr, nullptr, 0}},
        {"fractional count",
         "invalid",
         std::nullopt,
         R"({"file_count": 12.5})",
         {false, nullptr, nullptr, 0}},
        {"count as text", std::nullopt, std::nullopt, R"({"file_count": "7"})", {false, nullptr, nullptr, 0}},
        {"index not an object", std::nullopt, std::nullopt, "[5]", {false, nullptr, nullptr, 0}},
    };
    for (const Case& c : cases) {
        fs::remove_all(data());
        if (c.profile) write_file(data() / "profile.json", *c.profile);
        if (c.plugins) write_file(data() / "plugins.json", *c.plugins);
        if (c.index) write_file(data() / "sample_index.json", *c.index);
        const json expected = {{"has_profile", c.expected[0]},
                               {"plugins_in_catalogue", c.expected[1]},
                               {"sample_banks", c.expected[2]},
                               {"samples_indexed", c.expected[3]}};
        EXPECT_EQ(report()["studio"], expected) << c.name;
    }
}

TEST_F(DiagnosticsTest, LogTailsAreCutRedactedAndFreeOfCarriageReturns) {
    std::string app;
    for (int i = 1; i <= 305; ++i) app += std::to_string(i) + " [engine] line\r\n";
    app += "1 [assistant] read " + home.path().string() + "/Music with Bearer secret-token-1\r\n";
    write_file(app_log(), app);
    std::string quick_add;
    for (int i = 1; i <= 10; ++i) quick_add += "qa " + std::to_string(i) + "\n";
    write_file(quick_add_log(), quick_add);

    const json r = report();
    const std::string app_log_text = r["app_log"];
    EXPECT_EQ(std::count(app_log_text.begin(), app_log_text.end(), '\n'), 299) << "300 lines";
    EXPECT_TRUE(app_log_text.starts_with("7 [engine] line\n"));
    EXPECT_TRUE(app_log_text.ends_with("1 [assistant] read ~/Music with Bearer [redacted]"));
    EXPECT_EQ(app_log_text.find('\r'), std::string::npos);
    EXPECT_EQ(r["quick_add_log"], "qa 1\nqa 2\nqa 3\nqa 4\nqa 5\nqa 6\nqa 7\nqa 8\nqa 9\nqa 10");
}

TEST_F(DiagnosticsTest, TheNewestLiveLogIsChosenAndLaterListedWinsATie) {
    for (const char* name : {"Live 11.0", "Live 12.0", "Live 12.1", "Empty"})
        fs::create_directories(live_entry(name));
    write_file(live_entry("Live 11.0") / "Log.txt", "Error old\n");
    write_file(live_entry("Live 12.0") / "Log.txt", "Error a\n");
    write_file(live_entry("Live 12.1") / "Log.txt", "Error b\n");
    write_file(home.path() / "Library/Preferences/Ableton/loose-file", "x");
    set_time(live_entry("Live 11.0") / "Log.txt", 1'000);
    set_time(live_entry("Live 12.0") / "Log.txt", 2'000);
    set_time(live_entry("Live 12.1") / "Log.txt", 2'000);

    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(home.path() / "Library/Preferences/Ableton"))
        if (entry.path().filename().string().starts_with("Live 12"))
            listed.push_back(entry.path().filename());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(find_live_log(home.path()), live_entry(listed.back()) / "Log.txt");
    EXPECT_EQ(report()["live_log"]["live"], listed.back());

    set_time(live_entry("Live 11.0") / "Log.txt", 3'000);
    EXPECT_EQ(report()["live_log"], (json{{"lines", "Error old"}, {"live", "Live 11.0"}}));
}

TEST_F(DiagnosticsTest, NoLiveLogAnywhereIsNull) {
    EXPECT_EQ(report()["live_log"], nullptr) << "no preferences folder";
    fs::create_directories(live_entry("Live 12.0"));
    EXPECT_EQ(report()["live_log"], nullptr) << "no entry with a Log.txt";
}

TEST_F(DiagnosticsTest, LiveLogKeepsTheLast150WantedLinesOfItsLast6000) {
    auto live_log = [&](int noise, int wanted) {
        std::string log = "Error before the last 6000 lines\n";
        for (int i = 0; i < noise; ++i) log += "Received command noise " + std::to_string(i) + "\r\n";
        for (int i = 1; i <= wanted; ++i) {
            log += "Tavrine: step " + std::to_string(i) + " in " + home.path().string() + "/x\r\n";
            if (i % 25 == 0) log += "Error in Client handler\r\n";
        }
        write_file(live_entry("Live 12.0") / "Log.txt", log);
        return report()["live_log"];
    };

    // 200 wanted lines: the last 150 of them.
    json section = live_log(5000, 200);
    std::string lines = section["lines"];
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 149);
    EXPECT_TRUE(lines.starts_with("Tavrine: step 51 in ~/x\n")) << lines.substr(0, 60);
    EXPECT_TRUE(lines.ends_with("Tavrine: step 200 in ~/x"));
    EXPECT_EQ(lines.find("Client handler"), std::string::npos);
    EXPECT_EQ(section["live"], "Live 12.0");

    // 1 + 5896 + 100 + 4 lines: the first wanted line lies outside the last 6000.
    section = live_log(5896, 100);
    lines = section["lines"];
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 99);
    EXPECT_TRUE(lines.starts_with("Tavrine: step 1 in ~/x\n")) << lines.substr(0, 60);

    write_file(live_entry("Live 12.0") / "Log.txt", "nothing wanted\nReceived command Error\n");
    EXPECT_EQ(report()["live_log"], (json{{"lines", ""}, {"live", "Live 12.0"}}));
}

TEST_F(DiagnosticsTest, ATokenInAnyLogNeverReachesTheDiagnostics) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJwcm9kdWNlciJ9.c2lnbmF0dXJl";
    write_file(app_log(), "1 [assistant] agent used " + jwt + "\n");
    write_file(quick_add_log(), "auth header Bearer " + jwt + "\n");
    write_file(live_entry("Live 12.0") / "Log.txt", "Tavrine: Authorization: Bearer opaque-secret-42\n");
    const std::string text = report().dump();
    EXPECT_EQ(text.find(jwt), std::string::npos);
    EXPECT_EQ(text.find("opaque-secret-42"), std::string::npos);
    EXPECT_NE(text.find("[redacted]"), std::string::npos);
}

}  // namespace
}  // namespace tavrine::maintenance
