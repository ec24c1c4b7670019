// The studio commands through the command table and the headless host, with the stand-in engine's
// scripts run by the stand-in uv, and a fake Live on the fixed port for the plugin reader.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "core/write_gate.h"
#include "support/eventually.h"
#include "support/host/dispatch_client.h"
#include "support/live/fake_live.h"
#include "support/process_probe.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using test::DispatchClient;
using test::FakeLive;
using test::LiveReply;

// The engine folder fixed at build time; the host is given it as TAVRINE_KIT, and the expected uv
// arguments and the shipped catalogue are built from paths under it.
const fs::path engine = TAVRINE_BUILT_ENGINE;
// What scan_plugins answers whenever the reader gives no usable Live reply: Live closing without a
// word, the script exiting with a status, or failing with only blank lines.
constexpr const char* no_live_sentence =
    "Live did not answer: is it open, with Tavrine selected as a Control Surface?";

// Reads a log holding one JSON document per line; a file not yet written yields an empty vector,
// while a line that is not JSON makes the parse throw and fails the test.
std::vector<json> json_lines(const fs::path& file) {
    std::vector<json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

class StudioCommands : public ::testing::Test {
protected:
    // Each call starts a separate host process, with its own pid, pointed at the built engine,
    // this fixture's control file and both logs; hosts started in one test therefore share the
    // data folder, the control file and the logs.
    DispatchClient start_host() {
        return DispatchClient(
            {}, {"TAVRINE_KIT=" + engine.string(), "TAVRINE_FASTLOADER_CONTROL=" + control.string(),
                 "TAVRINE_FASTLOADER_LOG=" + script_log.string(), "TAVRINE_UV_LOG=" + uv_log.string()});
    }
    // Rewrites the whole control file, so earlier modes are dropped; an empty object lets every
    // script run normally, while a mode such as "fail:text", "exit:N", "nofile" or "hold:path"
    // steers the named script.
    void script_modes(const json& modes) { test::write_file(control, modes.dump()); }
    // Only the first bank is enabled; the disabled folder under "off" holds a file too, so a count
    // that includes it shows up as a wrong file_count.
    void enable_bank(const fs::path& bank) {
        test::write_file(data / "profile.json",
                         json{{"sample_banks",
                               {{{"enabled", true}, {"path", bank.string()}},
                                {{"enabled", false}, {"path", (home.home() / "off").string()}}}}}
                             .dump());
    }
    // The job answers after each mode of the script, in order.
    std::vector<json> answers(DispatchClient& host, const char* command, const char* script,
                              const std::vector<std::string>& modes) {
        std::vector<json> got;
        // The control file is rewritten before each call, so the n-th answer belongs to the n-th
        // mode; ids keep counting across the host's earlier calls.
        for (const auto& mode : modes) {
            script_modes({{script, mode}});
            got.push_back(host.call(command, json::object(), std::chrono::seconds(60)));
        }
        return got;
    }

    test::IsolatedHome home;
    // The data folder the host resolves from the home it is given.
    const fs::path data = home.folders().data;
    test::TempDir work;
    fs::path control = work / "control.json";
    fs::path script_log = work / "scripts.log";
    fs::path uv_log = work / "uv.log";
    // The Live the plugin reader is pointed at; its port is what the reader's ableton_port must
    // show.
    FakeLive live;
};

TEST_F(StudioCommands, TheIndexJobsOutcomes) {
    fs::path bank = home.home() / "Samples";
    test::write_file(bank / "kick.wav", "");
    test::write_file(bank / "deep" / "snare.WAV", "");
    test::write_file(home.home() / "off" / "never.wav", "");
    enable_bank(bank);
    DispatchClient host = start_host();

    // Traced: "nofile" leaves no index to read back; the "fail:" text answers its last non-blank
    // line trimmed, "last error"; "exit:3" and "signal" both give the general sentence.
    EXPECT_EQ(answers(host, "index_samples", "index_samples",
                      {"nofile", "fail:first\n  last error  \r\n\n \t\n", "exit:3", "signal", "flood"}),
              (std::vector<json>{
                  {{"id", 1}, {"error", "The sample index could not be read back."}},
                  {{"id", 2}, {"error", "last error"}},
                  {{"id", 3}, {"error", "Could not index your samples."}},
                  {{"id", 4}, {"error", "Could not index your samples."}},
                  {{"id", 5}, {"error", "boom"}},
              }));
    // Only failures so far, so there is no index and the summary is null.
    EXPECT_EQ(host.call("sample_index_info")["ok"], nullptr);

    script_modes(json::object());
    json built = host.call("index_samples", json::object(), std::chrono::seconds(60));
    ASSERT_TRUE(built.contains("ok")) << built;
    EXPECT_EQ(built["ok"]["banks"], json::array({bank.string()}));
    // Two files: kick.wav and deep/snare.WAV, so subfolders and an upper-case extension count,
    // while never.wav in the disabled bank does not.
    EXPECT_EQ(built["ok"]["file_count"], 2);
    EXPECT_TRUE(built["ok"]["updated"].is_number());
    EXPECT_EQ(host.call("sample_index_info")["ok"], built["ok"]);

    // A failure after a good run leaves the old index in place, and says so by the script's line.
    script_modes({{"index_samples", "fail:disk full\n"}});
    // The failure answers the script's line while the summary still matches the earlier build.
    EXPECT_EQ(host.call("index_samples", json::object(), std::chrono::seconds(60))["error"], "disk full");
    EXPECT_EQ(host.call("sample_index_info")["ok"], built["ok"]);
    // Finishing first means no job of this host is still running when the logs are read.
    EXPECT_EQ(host.finish(), 0);

    // The exact command line, the empty input and no Live port for the indexer.
    const std::vector<std::string> index_args = {
        "run", "--directory", (engine / "base").string(), "python",
        (engine / "tavrine" / "fastloader" / "index_samples.py").string()};
    // Every indexer call has the same arguments, with nothing after the script path, unlike the
    // plugin reader's "--out".
    for (const auto& call : json_lines(uv_log)) EXPECT_EQ(call["args"], index_args);
    for (const auto& run : json_lines(script_log)) {
        EXPECT_EQ(run["ableton_port"], nullptr);
        EXPECT_EQ(run["stdin"], "");
        EXPECT_EQ(run["argv"], json::array());
    }
}

TEST_F(StudioCommands, ThePluginReadersOutcomes) {
    DispatchClient host = start_host();
    const fs::path out = data / "plugins.json";

    // Live not answering at all (the fake closes without a word), and answering an error.
    EXPECT_EQ(host.call("scan_plugins", json::object(), std::chrono::seconds(60))["error"], no_live_sentence);
    // An error status is passed on with "Live answered: " before Live's message.
    live.answer("get_loadable_devices", LiveReply::whole(R"({"status":"error","message":"Browser busy"})"));
    EXPECT_EQ(host.call("scan_plugins", json::object(), std::chrono::seconds(60))["error"],
              "Live answered: Browser busy");

    const json catalogue =
        json::parse(R"([{"format":"VST3","name":"Serum","uri":"query:Plugins#Serum","vendor":"Xfer"},
                                          {"format":"Live","name":"Analog","uri":"query:Synths#Analog","vendor":"Ableton"}])");
    live.answer("get_loadable_devices",
                LiveReply::whole(json{{"status", "success"}, {"result", {{"devices", catalogue}}}}.dump()));
    // Ids start at 3 after the two calls above; unlike the indexer, exit and a blank-only failure
    // both read as Live not answering.
    EXPECT_EQ(answers(host, "scan_plugins", "index_plugins",
                      {"nofile", "exit:1", "fail:\n\n", "fail:no browser\n"}),
              (std::vector<json>{
                  {{"id", 3}, {"error", "The plugin list could not be read back."}},
                  {{"id", 4}, {"error", no_live_sentence}},
                  {{"id", 5}, {"error", no_live_sentence}},
                  {{"id", 6}, {"error", "no browser"}},
              }));

    script_modes(json::object());
    EXPECT_EQ(host.call("scan_plugins", json::object(), std::chrono::seconds(60))["ok"], catalogue);
    // The scan has written the data folder's plugins.json, which load_studio now prefers to the
    // engine's copy.
    EXPECT_EQ(host.call("load_studio")["ok"]["catalogue"], catalogue);
    EXPECT_EQ(host.finish(), 0);

    auto calls = json_lines(uv_log);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back()["args"], (json{"run", "--directory", (engine / "base").string(), "python",
                                          (engine / "tavrine" / "fastloader" / "index_plugins.py").string(),
                                          "--out", out.string()}));
    auto runs = json_lines(script_log);
    ASSERT_FALSE(runs.empty());
    // The port is logged as text, so it is compared with the fake's port turned into a string.
    EXPECT_EQ(runs.back()["ableton_port"], std::to_string(live.port()))
        << "the reader asks the Live the program asks";
    EXPECT_EQ(runs.back()["stdin"], "");
}

TEST_F(StudioCommands, ASecondStartWhileAJobRunsIsRefusedAndTheOtherJobStillRuns) {
    fs::path bank = home.home() / "Samples";
    test::write_file(bank / "kick.wav", "");
    enable_bank(bank);
    fs::path release = work / "release";
    // "hold:" keeps the indexer running until the release file exists.
    script_modes({{"index_samples", "hold:" + release.string()}});
    live.answer("get_loadable_devices", LiveReply::whole(R"({"status":"success","result":{"devices":[]}})"));
    DispatchClient host = start_host();

    // send returns the call's id at once; the answer is collected later with answer().
    int running = host.send("index_samples");
    // The indexer has started and holds.
    ASSERT_TRUE(test::eventually([&] { return fs::exists(script_log) && !json_lines(script_log).empty(); },
                                 std::chrono::seconds(60)));
    // The second start is refused at once, without waiting for the held run.
    EXPECT_EQ(host.call("index_samples")["error"], "Your samples are already being indexed.");
    // The plugin scan is not blocked by the running indexer.
    EXPECT_EQ(host.call("scan_plugins", json::object(), std::chrono::seconds(60))["ok"], json::array());

    test::write_file(release, "");
    // Releasing the hold lets the first call answer its own result.
    EXPECT_EQ(host.answer(running, std::chrono::seconds(60))["ok"]["file_count"], 1);
    // Free again: a new call starts a new run.
    EXPECT_EQ(host.call("index_samples", json::object(), std::chrono::seconds(60))["ok"]["file_count"], 1);
    EXPECT_EQ(host.finish(), 0);
}

// Two copies of the program share one data folder: a job runs in one of them at a time, and a
// copy that is killed takes its job's process with it, freeing the job for the other.
TEST_F(StudioCommands, AJobRunsInOneProgramAtATimeAndEndsWhenItsProgramIsKilled) {
    struct Case {
        const char* command;
        const char* script;
        const char* busy;
    };
    const std::vector<Case> cases = {
        {"index_samples", "index_samples", "Your samples are already being indexed."},
        {"scan_plugins", "index_plugins", "Your plugins are already being read."},
    };
    fs::path bank = home.home() / "Samples";
    test::write_file(bank / "kick.wav", "");
    enable_bank(bank);
    live.answer("get_loadable_devices", LiveReply::whole(R"({"status":"success","result":{"devices":[]}})"));
    fs::path release = work / "release";
    // A job that outlived its program ends when the test does, whatever the test found.
    struct Release {
        fs::path file;
        ~Release() { test::write_file(file, ""); }
    } release_at_end{release};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Removed so that front() below is this case's run, not the previous one's.
        fs::remove(script_log);
        script_modes({{c.script, "hold:" + release.string()}});
        DispatchClient first = start_host();
        DispatchClient second = start_host();
        first.send(c.command);
        ASSERT_TRUE(
            test::eventually([&] { return fs::exists(script_log) && !json_lines(script_log).empty(); },
                             std::chrono::seconds(60)));
        // The held script's pid, taken from its first logged run.
        const int job = json_lines(script_log).front()["pid"];
        // The second host shares the data folder, so it sees the job as taken.
        EXPECT_EQ(second.call(c.command, json::object(), std::chrono::seconds(60))["error"], c.busy);

        // SIGKILL gives the host no chance to clean up; the job must still end and the lock be
        // freed.
        ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
        // Reaped: the killed program is wholly gone, its hold on the lock file with it.
        first.finish(std::chrono::seconds(60));
        EXPECT_TRUE(test::eventually([&] { return test::process_gone(job); }, std::chrono::seconds(60)));
        // Modes cleared so the second host's run completes instead of holding.
        script_modes(json::object());
        const json again = second.call(c.command, json::object(), std::chrono::seconds(60));
        EXPECT_TRUE(again.contains("ok")) << again.dump();
        // Frees any script of this case still holding before the second host is finished.
        test::write_file(release, "");
        EXPECT_EQ(second.finish(), 0);
        // Removed so the next case's held script waits again.
        fs::remove(release);
    }
}

TEST_F(StudioCommands, SettingsSummaryAndCountingThroughTheHost) {
    DispatchClient host = start_host();
    json profile = {{"version", 1}, {"notes", "n"}};
    // Saving answers the path of the file written.
    EXPECT_EQ(host.call("save_profile", {{"profile", profile}})["ok"], (data / "profile.json").string());
    EXPECT_EQ(host.call("set_enhance", {{"enabled", false}})["ok"], (data / "enhance_state.json").string());
    json state = host.call("load_studio")["ok"];
    EXPECT_EQ(state["profile"], profile);
    EXPECT_EQ(state["enhance"], false);
    // No catalogue in the data folder: the engine's own copy.
    EXPECT_EQ(state["catalogue"],
              json::parse(test::read_file(engine / "tavrine" / "fastloader" / "plugins.json")));

    test::write_file(data / "sample_index.json", R"({"banks": ["/a"], "file_count": 7, "samples": []})");
    EXPECT_EQ(host.call("sample_index_info")["ok"],
              (json{{"banks", {"/a"}}, {"file_count", 7}, {"updated", nullptr}}));
    // A file that is not an object gives all three fields as null.
    test::write_file(data / "sample_index.json", "[1, 2]");
    EXPECT_EQ(host.call("sample_index_info")["ok"],
              (json{{"banks", nullptr}, {"file_count", nullptr}, {"updated", nullptr}}));

    test::write_file(home.home() / "bank" / "a.wav", "");
    EXPECT_EQ(host.call("count_audio", {{"path", (home.home() / "bank").string()}})["ok"], 1);
    // A folder that does not exist counts 0 rather than failing.
    EXPECT_EQ(host.call("count_audio", {{"path", "/no/such/folder"}})["ok"], 0);
    // The isolated home holds none of the known sample folders.
    EXPECT_EQ(host.call("detect_sample_banks")["ok"], json::array());
    EXPECT_EQ(host.finish(), 0);
}

// The shipped folder carries tavrine-dispatch beside the window: two programs on one data folder.
TEST_F(StudioCommands, TwoProgramsSavingOneFileNeverFailAndNeverShowAPart) {
    DispatchClient first = start_host();
    DispatchClient second = start_host();
    const fs::path file = data / "profile.json";
    // Each save differs: 1000 copies of 'a' or 'b' plus the save number, which makes the file
    // large enough for a partly written copy to show.
    auto profile = [](int program, int save) {
        json value = json::parse(test::read_file(TAVRINE_DEFAULT_PROFILE));
        value["notes"] = std::string(1000, program == 0 ? 'a' : 'b') + std::to_string(save);
        return value;
    };
    // Done before the reader starts, so the file exists from its first read.
    ASSERT_EQ(first.call("save_profile", {{"profile", profile(0, -1)}})["ok"], file.string());

    std::atomic<bool> saving{true};
    std::atomic<int> reads{0}, unreadable{0};
    // Keeps reading until all saves are answered and at least 50 reads are done; a file that
    // cannot be opened or does not parse as a whole counts as unreadable.
    std::thread reader([&] {
        while (saving || reads < 50) {
            std::ifstream in(file, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.is_open() || !parse_json_text(text)) ++unreadable;
            ++reads;
        }
    });
    // 150 saves from each host, sent alternately without waiting, so the two programs write the
    // one file concurrently.
    constexpr int saves_each = 150;
    std::vector<int> first_ids, second_ids;
    for (int save = 0; save < saves_each; ++save) {
        first_ids.push_back(first.send("save_profile", {{"profile", profile(0, save)}}));
        second_ids.push_back(second.send("save_profile", {{"profile", profile(1, save)}}));
    }
    std::vector<json> failed;
    // Every answer must be ok with the file's path; anything else is collected to be shown.
    for (auto [host, ids] : {std::pair{&first, &first_ids}, std::pair{&second, &second_ids}})
        for (int id : *ids)
            if (json answer = host->answer(id, std::chrono::seconds(60));
                answer.value("ok", json()) != file.string())
                failed.push_back(answer);
    // Stopped only after all answers, so the reader overlapped every save.
    saving = false;
    reader.join();
    EXPECT_EQ(failed, std::vector<json>{});
    EXPECT_EQ(unreadable, 0) << "of " << reads << " reads";
    // Neither program left a temporary behind.
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);
}

// The removal from the computer ends a job under way with its process before it deletes anything,
// so nothing the job would still write comes back; the job answers the removal's sentence.
TEST_F(StudioCommands, TheRemovalEndsAJobUnderWayBeforeItDeletes) {
    fs::path bank = home.home() / "Samples";
    test::write_file(bank / "kick.wav", "");
    enable_bank(bank);
    fs::path release = work / "release";
    script_modes({{"index_samples", "hold:" + release.string()}});
    DispatchClient host = start_host();

    // Waits until the held indexer has logged its start before the removal is sent.
    int running = host.send("index_samples");
    ASSERT_TRUE(test::eventually([&] { return fs::exists(script_log) && !json_lines(script_log).empty(); },
                                 std::chrono::seconds(60)));
    int removal = host.send("remove_from_computer");
    // The held job answers the removal's sentence rather than a result.
    EXPECT_EQ(host.answer(running, std::chrono::seconds(60)),
              (json{{"id", running}, {"error", removal_begun_text}}));
    EXPECT_EQ(host.answer(removal, std::chrono::seconds(60))["ok"], nullptr);
    EXPECT_EQ(host.finish(std::chrono::seconds(30)), 0);
    // Neither the index nor the profile is left behind afterwards.
    EXPECT_FALSE(fs::exists(data / "sample_index.json"));
    EXPECT_FALSE(fs::exists(data / "profile.json"));
}

}  // namespace
}  // namespace tavrine
