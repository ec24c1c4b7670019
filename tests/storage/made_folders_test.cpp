#include "storage/made_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

using namespace tavrine;
using tavrine::test::TempDir;
using tavrine::test::with_log;
namespace fs = std::filesystem;

// A creation lists exactly the folders it made: not the ones that were there, nor a file in the way.
TEST(MadeFolders, ACreationListsOnlyTheFoldersItMade) {
    TempDir dir;
    fs::create_directories(dir / "had");
    auto made = platform::create_folders_made(dir / "had/new/deeper");
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(*made, (std::vector<fs::path>{dir / "had/new", dir / "had/new/deeper"}));
    made = platform::create_folders_made(dir / "had/new/deeper");
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_TRUE(made->empty());

    std::ofstream(dir / "a-file") << "x";
    EXPECT_FALSE(platform::create_folders_made(dir / "a-file").ok());
    EXPECT_FALSE(platform::create_folders_made(dir / "a-file/below").ok());
}

// Each creation's folders join one record beside the log, with the folders the record's own
// folder needed; a folder that was there is not recorded; once the gate has closed (a removal
// has begun) nothing is added and the log's folder is not made again.
TEST(MadeFolders, EveryCreationJoinsTheOneRecordBesideTheLog) {
    TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home / "Documents");
    const storage::AppLog log = with_log(home / ".local/state/Tavrine Studio/logs/tavrine.log");
    ASSERT_TRUE(storage::create_recorded_folders(home / "Documents/Ableton/User Library/Tavrine", log).ok());
    ASSERT_TRUE(storage::create_recorded_folders(home / ".local/share/app", log).ok());
    // Deepest first; among equals, in the order they were made.
    EXPECT_EQ(storage::recorded_made_folders(log.file()),
              (std::vector<fs::path>{
                  home / ".local/state/Tavrine Studio/logs", home / "Documents/Ableton/User Library/Tavrine",
                  home / ".local/state/Tavrine Studio", home / "Documents/Ableton/User Library",
                  home / ".local/share/app", home / ".local/state", home / "Documents/Ableton",
                  home / ".local/share", home / ".local"}));

    log.writes().close();
    fs::remove_all(home / ".local/state");
    ASSERT_TRUE(storage::create_recorded_folders(home / "Music/Tavrine", log).ok());
    EXPECT_TRUE(fs::is_directory(home / "Music/Tavrine"));
    EXPECT_FALSE(fs::exists(home / ".local/state"));
}

// What the record says, read back: deepest first, each once; a line that is not an absolute,
// plain path counts for nothing; an older install's record (the log's lines alone) counts.
TEST(MadeFolders, TheRecordReadsBackDeepestFirst) {
    struct Case {
        const char* name;
        std::string record;
        std::vector<fs::path> read;
    };
    const std::vector<Case> cases = {
        {"an older install's record",
         "/h/.local/state/Tavrine Studio/logs\n/h/.local/state/Tavrine Studio\n/h/.local/state\n",
         {"/h/.local/state/Tavrine Studio/logs", "/h/.local/state/Tavrine Studio", "/h/.local/state"}},
        {"topmost first, twice", "/h/a\n/h/a/b\n/h/c\n/h/a\n/h/a/b", {"/h/a/b", "/h/a", "/h/c"}},
        {"lines that are no plain absolute path",
         "relative/x\n/h/../etc\n/h/./x\n\n/h/x/\n/\n/h/y\n",
         {"/h/y"}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path log = dir / "logs/tavrine.log";
        fs::create_directories(log.parent_path());
        std::ofstream(log.parent_path() / storage::made_folders_name) << c.record;
        EXPECT_EQ(storage::recorded_made_folders(log), c.read);
    }
    TempDir dir;
    EXPECT_TRUE(storage::recorded_made_folders(dir / "missing/tavrine.log").empty());
    EXPECT_TRUE(storage::recorded_made_folders(std::nullopt).empty());
}
