/*
 * Tests resolve_folders, which picks home, data, app data, log file and cache root from
 * environment variables through a lookup passed in. Each folder has its own order of variables. An
 * empty or relative value is passed over for the log and the cache.
 */
#include "core/folders.h"

#include <gtest/gtest.h>

#include <map>

using tavrine::Folders;
using tavrine::resolve_folders;

namespace {

using Environment = std::map<std::string, std::string>;

// Looks names up in a fixed map instead of the process environment, with app.test as the app's
// name, so each case controls every variable.
Folders folders_of(const Environment& environment) {
    return resolve_folders(
        [&environment](const char* name) -> std::optional<std::string> {
            auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        },
        "app.test");
}

const std::string data_under = "Documents/Ableton/User Library/Tavrine";
const std::string log_under = "Tavrine Studio/logs/tavrine.log";

}  // namespace

TEST(Folders, EachFolderFollowsItsOrderOfVariables) {
    struct Case {
        const char* name;
        Environment environment;
        Folders expected;
    };
    // Rows list home, data, app_data, log_file and cache_root. Home is HOME even when empty, else
    // USERPROFILE, and data always sits under it. app_data uses XDG_DATA_HOME, then .local/share
    // under an absolute HOME, else .tavrine-studio under the home. The cache uses LOCALAPPDATA,
    // then XDG_CACHE_HOME, then .cache under an absolute home.
    const std::vector<Case> cases = {
        {"only a home",
         {{"HOME", "/home/p"}},
         {"/home/p", "/home/p/" + data_under, "/home/p/.local/share/app.test",
          "/home/p/.local/state/" + log_under, "/home/p/.cache"}},
        {"this system's own folders",
         {{"HOME", "/home/p"},
          {"XDG_DATA_HOME", "/xdg/data"},
          {"XDG_STATE_HOME", "/xdg/state"},
          {"XDG_CACHE_HOME", "/xdg/cache"}},
         {"/home/p", "/home/p/" + data_under, "/xdg/data/app.test", "/xdg/state/" + log_under, "/xdg/cache"}},
        {"the other platform's folders come first for the log and the cache",
         {{"HOME", "/home/p"},
          {"USERPROFILE", "/profile"},
          {"LOCALAPPDATA", "/local"},
          {"XDG_STATE_HOME", "/xdg/state"},
          {"XDG_CACHE_HOME", "/xdg/cache"}},
         {"/home/p", "/home/p/" + data_under, "/home/p/.local/share/app.test", "/local/" + log_under,
          "/local"}},
        {"a profile without a home",
         {{"USERPROFILE", "/profile"}},
         {"/profile", "/profile/" + data_under, "/profile/.tavrine-studio", "/profile/" + log_under,
          "/profile/.cache"}},
        {"the log follows the profile before the state folder",
         {{"HOME", "/home/p"}, {"USERPROFILE", "/profile"}, {"XDG_STATE_HOME", "/xdg/state"}},
         {"/home/p", "/home/p/" + data_under, "/home/p/.local/share/app.test", "/profile/" + log_under,
          "/home/p/.cache"}},
        {"empty and relative folders are passed over",
         {{"HOME", "/home/p"},
          {"LOCALAPPDATA", ""},
          {"USERPROFILE", "relative"},
          {"XDG_STATE_HOME", "state"},
          {"XDG_DATA_HOME", ""},
          {"XDG_CACHE_HOME", "cache"}},
         {"/home/p", "/home/p/" + data_under, "/home/p/.local/share/app.test",
          "/home/p/.local/state/" + log_under, "/home/p/.cache"}},
        {"an empty home is taken as it is, and names no log or cache",
         {{"HOME", ""}, {"USERPROFILE", "/profile"}},
         {"", data_under, ".tavrine-studio", "/profile/" + log_under, std::nullopt}},
        {"no home at all", {}, {"", data_under, ".tavrine-studio", std::nullopt, std::nullopt}},
        {"a relative home leaves the data folder relative, for the writers to refuse",
         {{"HOME", "home/p"}},
         {"home/p", "home/p/" + data_under, "home/p/.tavrine-studio", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fields are compared one by one so that a failure names the folder that differs.
        const Folders got = folders_of(c.environment);
        EXPECT_EQ(got.home, c.expected.home);
        EXPECT_EQ(got.data, c.expected.data);
        EXPECT_EQ(got.app_data, c.expected.app_data);
        EXPECT_EQ(got.log_file, c.expected.log_file);
        EXPECT_EQ(got.cache_root, c.expected.cache_root);
    }
}

TEST(Folders, TheLogPassesOverEveryEmptyOrRelativeFolderInItsOrder) {
    struct Case {
        const char* name;
        Environment environment;
        std::optional<std::filesystem::path> log_file;
    };
    // Each row empties or spoils the variables ahead in the log's order: LOCALAPPDATA,
    // USERPROFILE, XDG_STATE_HOME, then .local/state under HOME. The last row shows that with
    // nothing usable and no home, no log file is named.
    const std::vector<Case> cases = {
        {"an empty LOCALAPPDATA leaves it to the profile",
         {{"HOME", "/home/p"},
          {"LOCALAPPDATA", ""},
          {"USERPROFILE", "/profile"},
          {"XDG_STATE_HOME", "/state"}},
         "/profile/" + log_under},
        {"a relative LOCALAPPDATA leaves it to the profile",
         {{"HOME", "/home/p"},
          {"LOCALAPPDATA", "relative"},
          {"USERPROFILE", "/profile"},
          {"XDG_STATE_HOME", "/state"}},
         "/profile/" + log_under},
        {"an empty profile leaves it to the state folder",
         {{"HOME", "/home/p"}, {"USERPROFILE", ""}, {"XDG_STATE_HOME", "/state"}},
         "/state/" + log_under},
        {"empty folders and a relative state folder leave it to the home",
         {{"HOME", "/home/p"}, {"LOCALAPPDATA", ""}, {"USERPROFILE", ""}, {"XDG_STATE_HOME", "relative"}},
         "/home/p/.local/state/" + log_under},
        {"a relative LOCALAPPDATA alone names none", {{"LOCALAPPDATA", "relative/folder"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folders_of(c.environment).log_file, c.log_file);
    }
}
