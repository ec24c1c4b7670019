/*
 * Tests find_live_set and current_live_set, which ask a FakeLive for get_session_path and turn the
 * reported path into a set file. A reported path that is an existing .als file is answered as it
 * stands; any other path is listed as a folder and its newest .als file is answered, with ties
 * going to the first one listed. A path that is not a non-empty string, a missing file, a folder
 * without a set or no listener at all gives no set. current_live_set asks Live at most once within
 * three seconds.
 */
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>

#include "core/json_text.h"
#include "live/live.h"
#include "support/live/fake_live.h"
#include "support/temp_env.h"

namespace tavrine::live {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeLive;
using test::LiveReply;
using test::TempDir;

// Sets the modification time explicitly, so which set is newest is fixed by the test and not by
// write order.
void touch(const fs::path& path, time_t modified) {
    test::write_file(path, "set");
    utimbuf times{modified, modified};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// A fresh fake per call, answering the given JSON to a single path request.
std::optional<fs::path> find_with_answer(const json& answer) {
    FakeLive live;
    live.answer("get_session_path", LiveReply::whole(answer.dump()));
    return find_live_set(live.options());
}

json reporting(const json& path) {
    return {{"result", {{"path", path}}}};
}

TEST(FindLiveSet, FindsNoSetWithoutAUsablePath) {
    TempDir dir;
    touch(dir / "Other.als", 1000);
    touch(dir / "Song.ALS", 1000);
    const std::pair<const char*, json> cases[] = {
        {"empty path", reporting("")},
        {"number", reporting(42)},
        {"no path", {{"result", json::object()}}},
        {"null result", {{"result", nullptr}}},
        {"missing set file (its folder is not searched)", reporting((dir / "Gone.als").string())},
        {"extension differs in case (listed as a folder, which fails)",
         reporting((dir / "Song.ALS").string())},
        {"folder without a set", reporting((dir / "empty").string())},
    };
    // Made after the table but before the loop, so only the "folder without a set" case lists it.
    fs::create_directory(dir / "empty");
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find_with_answer(answer), std::nullopt);
    }
    // A port that refuses connections stands for no Live running at all.
    test::RefusingPort no_live;
    EXPECT_EQ(find_live_set({.port = no_live.port()}), std::nullopt) << "nothing listening";
}

TEST(FindLiveSet, AnswersTheReportedSetFile) {
    TempDir dir;
    touch(dir / "Song.als", 1000);
    EXPECT_EQ(find_with_answer(reporting((dir / "Song.als").string())), dir / "Song.als");
}

TEST(FindLiveSet, AnswersTheNewestSetOfTheReportedFolder) {
    TempDir dir;
    touch(dir / "Older.als", 1000);
    touch(dir / "Newer.als", 2000);
    touch(dir / "Notes.txt", 3000);
    // Notes.txt is the newest file but is not a set, so the newer of the two .als files wins.
    EXPECT_EQ(find_with_answer(reporting(dir.path().string())), dir / "Newer.als");
}

TEST(FindLiveSet, OnEqualTimesAnswersTheSetListedFirst) {
    TempDir dir;
    touch(dir / "One.als", 1000);
    touch(dir / "Two.als", 1000);
    fs::path listed_first;
    // Listing order depends on the file system, so the expected winner is whatever the folder
    // lists first.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        listed_first = entry.path();
        break;
    }
    EXPECT_EQ(find_with_answer(reporting(dir.path().string())), listed_first);
}

TEST(CurrentLiveSet, AsksLiveOnceForTwoCallsWithinThreeSeconds) {
    TempDir dir;
    touch(dir / "Song.als", 1000);
    FakeLive live;
    live.answer("get_session_path", LiveReply::whole(reporting((dir / "Song.als").string()).dump()));

    EXPECT_EQ(current_live_set(live.options()), dir / "Song.als");
    EXPECT_EQ(current_live_set(live.options()), dir / "Song.als");
    // The second call is answered from the cache, so only one request reaches the fake.
    EXPECT_EQ(live.requests(), std::vector<std::string>{R"({"params":{},"type":"get_session_path"})"});
}

}  // namespace
}  // namespace tavrine::live
