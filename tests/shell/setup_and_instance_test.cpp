#include <gtest/gtest.h>

#include <future>

#include "platform/single_instance.h"
#include "shell/setup_hook.h"
#include "support/temp_env.h"

using namespace tavrine;
using namespace tavrine::test;

TEST(SetupFolders, FallBackToHomeAndDropAKitWithoutItsServer) {
    IsolatedHome home;
    ScopedEnv env{{"XDG_DATA_HOME", std::nullopt}};
    const std::string kit = (home.home() / "kit").string();
    std::filesystem::create_directories(kit);
    auto folders = shell::setup_folders("app.tavrine-studio.studio", kit, std::nullopt);
    EXPECT_EQ(folders.app_data, home.home() / ".local/share/app.tavrine-studio.studio");
    EXPECT_FALSE(folders.kit.has_value());

    write_file(home.home() / "kit" / "tavrine_server.py", "");
    EXPECT_EQ(shell::setup_folders("app.tavrine-studio.studio", kit, std::nullopt).kit, home.home() / "kit");

    // No platform data folder at all: HOME followed by ".tavrine-studio".
    env.set("HOME", std::nullopt);
    env.set("USERPROFILE", home.home().string());
    EXPECT_EQ(shell::setup_folders("app.tavrine-studio.studio", kit, std::nullopt).app_data,
              home.home() / ".tavrine-studio");
}

TEST(SingleInstance, ASecondStartHandsItsCommandLineToTheFirst) {
    TempDir dir;
    std::promise<platform::SecondStart> heard;
    auto first = platform::claim_single_instance(
        "tavrine-test", {{"first"}, "/"}, [&](platform::SecondStart start) { heard.set_value(start); },
        dir / "instance");
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_NE(first->claim, nullptr);

    auto second = platform::claim_single_instance(
        "tavrine-test", {{"/usr/bin/tavrine-studio", "tavrine-studio://auth-callback#t=1"}, "/home/producer"},
        [](platform::SecondStart) { FAIL() << "the second start must not listen"; }, dir / "instance");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(second->handed_over);
    EXPECT_EQ(second->claim, nullptr);

    auto future = heard.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto start = future.get();
    EXPECT_EQ(start.argv,
              (std::vector<std::string>{"/usr/bin/tavrine-studio", "tavrine-studio://auth-callback#t=1"}));
    EXPECT_EQ(start.working_folder, "/home/producer");
    EXPECT_EQ(std::filesystem::status(dir / "instance").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}
