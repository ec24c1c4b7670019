// The maintenance commands through the command table, in the headless host.

#include <gtest/gtest.h>

#include <chrono>

#include "maintenance/signing_fixture.h"
#include "platform/package_target.h"
#include "support/backend/fake_backend.h"
#include "support/eventually.h"
#include "support/host/dispatch_client.h"
#include "support/temp_env.h"

using namespace tavrine;
using namespace tavrine::test;
namespace fs = std::filesystem;

namespace {

// The sign-out inside removal must never reach the keyring of whoever runs the tests.
const std::string no_session_bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tavrine-tests";

// A copy of the host in a folder of its own stands for the installed program: the update
// replaces that folder and the host is replaced by the program the package brought.
struct PublishedUpdate {
    TempDir dir;
    fs::path app = dir / "app";
    FakeBackend backend;
    SigningKey key = make_signing_key(dir.path(), "ours");

    PublishedUpdate() {
        fs::create_directories(app);
        fs::copy_file(TAVRINE_DISPATCH_PATH, app / "tavrine-dispatch");
        // The new version answers one line naming itself and its arguments, then waits for its
        // input to end.
        std::string package = make_package(
            dir.path(),
            {{"tavrine-dispatch",
              "#!/bin/sh\nprintf "
              "'{\"event\":\"restarted\",\"payload\":{\"version\":\"0.2.0\",\"args\":\"%s\"}}\\n' "
              "\"$*\"\nexec cat >/dev/null\n",
              0755},
             {"resources/engine/ENGINE_VERSION", "2\n"}});
        write_file(dir / "package.tar.gz", package);
        std::string signature = sign_file(key, dir / "package.tar.gz", "tavrine-studio 0.2.0");
        backend.script("GET", package_path, {Reply::text(200, package)});
        backend.script(
            "GET", manifest_path,
            {Reply::json(200,
                         {{"version", "0.2.0"},
                          {"platforms",
                           {{platform::package_target(),
                             {{"url", backend.url() + package_path}, {"signature", base64(signature)}}}}}})});
    }

    DispatchClient start(std::vector<std::string> args) {
        return DispatchClient(
            std::move(args),
            {"TAVRINE_BACKEND_URL=" + backend.url(), "TAVRINE_UPDATE_KEY=" + key.configured, no_session_bus},
            (app / "tavrine-dispatch").string());
    }
};

}  // namespace

TEST(MaintenanceCommands, InstallUpdateReplacesTheProgramFolderAndRestartsIntoTheNewVersion) {
    IsolatedHome home;
    PublishedUpdate update;
    DispatchClient host = update.start({});
    EXPECT_EQ(host.call("check_update"), (json{{"id", 1}, {"ok", "0.2.0"}}));
    int install = host.send("install_update");
    auto restarted = host.next_event("restarted", std::chrono::seconds(60));
    ASSERT_TRUE(restarted.has_value());
    EXPECT_EQ((*restarted)["version"], "0.2.0");
    EXPECT_EQ((*restarted)["args"], "");
    EXPECT_EQ(read_file(update.app / "resources/engine/ENGINE_VERSION"), "2\n");
    // The update's own call is never answered: the program that received it is gone.
    for (const auto& line : host.lines()) EXPECT_NE(line.value("id", -1), install) << line.dump();
    EXPECT_EQ(host.finish(), 0);
    // Nothing but the new folder (and the test's own files) is left beside it.
    for (const auto& entry : fs::directory_iterator(update.dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".app."), std::string::npos) << entry.path();
}

// A link is used once: started again with a password link, the new version would reopen that
// view with its spent token.
TEST(MaintenanceCommands, ARestartAfterAnUpdateKeepsTheOptionsAndDropsTheLink) {
    IsolatedHome home;
    PublishedUpdate update;
    DispatchClient host =
        update.start({"--setup", "tavrine-studio://reset-password#access_token=spent&type=recovery"});
    int install = host.send("install_update");
    auto restarted = host.next_event("restarted", std::chrono::seconds(60));
    ASSERT_TRUE(restarted.has_value());
    EXPECT_EQ((*restarted)["args"], "--setup");
    for (const auto& line : host.lines()) EXPECT_NE(line.value("id", -1), install) << line.dump();
    EXPECT_EQ(host.finish(), 0);
}

TEST(MaintenanceCommands, UpdateCommandsWithoutAKeyAnswerThatUpdatesAreNotSetUp) {
    IsolatedHome home;
    FakeBackend backend;
    DispatchClient host({"--setup"},
                        {"TAVRINE_BACKEND_URL=" + backend.url(), "TAVRINE_UPDATE_KEY=", no_session_bus});
    // The loop that the setup hook started tells the page once that updates are off here.
    auto off = host.next_event("update-off", std::chrono::seconds(30));
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(*off, json(nullptr));
    // A page that listens only now still learns it.
    EXPECT_EQ(host.call("update_state")["ok"], (json{{"event", "update-off"}, {"payload", nullptr}}));
    EXPECT_EQ(host.call("check_update")["error"], "Updates are not set up in this copy of Tavrine Studio.");
    EXPECT_EQ(host.call("install_update")["error"], "Updates are not set up in this copy of Tavrine Studio.");
    EXPECT_EQ(host.finish(), 0);
    int update_events = 0;
    for (const auto& line : host.lines())
        if (line.value("event", "").rfind("update-", 0) == 0) ++update_events;
    EXPECT_EQ(update_events, 1);
    EXPECT_TRUE(backend.requests_to(manifest_path).empty());
}

TEST(MaintenanceCommands, TheSetupHookStartsTheUpdateCheckAtOnce) {
    IsolatedHome home;
    TempDir dir;
    FakeBackend backend;
    SigningKey key = make_signing_key(dir.path(), "ours");
    backend.script("GET", manifest_path, {Reply::json(200, {{"version", "0.1.1"}})});
    DispatchClient host({"--setup"}, {"TAVRINE_BACKEND_URL=" + backend.url(),
                                      "TAVRINE_UPDATE_KEY=" + key.configured, no_session_bus});
    auto none = host.next_event("update-none", std::chrono::seconds(30));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, json(nullptr));
    EXPECT_EQ(host.call("update_state")["ok"], (json{{"event", "update-none"}, {"payload", nullptr}}));
    EXPECT_EQ(host.finish(), 0);
}

TEST(MaintenanceCommands, TheUpdateStateIsNullUntilTheLoopHasToldSomething) {
    IsolatedHome home;
    DispatchClient host({}, {"TAVRINE_UPDATE_KEY=", no_session_bus});
    EXPECT_EQ(host.call("update_state"), (json{{"id", 1}, {"ok", nullptr}}));
    EXPECT_EQ(host.finish(), 0);
}

TEST(MaintenanceCommands, RemovalStartsTheUninstallerBesideTheProgramAndExitsWithZero) {
    IsolatedHome home;
    const fs::path desktop_entry = home.home() / ".local/share/applications/tavrine-studio.desktop";
    write_file(desktop_entry, "[Desktop Entry]\n");
    write_file(
        home.home() / ".config/mimeapps.list",
        "[Default "
        "Applications]\nx-scheme-handler/tavrine-studio=tavrine-studio.desktop\ntext/html=firefox.desktop\n");
    write_file(home.home() / "Documents/Ableton/User Library/Tavrine/profile.json", "{}");

    DispatchClient host({}, {no_session_bus});
    EXPECT_EQ(host.call("remove_from_computer"), (json{{"id", 1}, {"ok", nullptr}}));
    EXPECT_EQ(host.finish(), 0);
    EXPECT_FALSE(fs::exists(home.home() / "Documents/Ableton/User Library/Tavrine/profile.json"));
    // The stand-in uninstaller runs on its own after the program has gone.
    EXPECT_TRUE(eventually([&] { return !fs::exists(desktop_entry); }, std::chrono::seconds(20)));
    EXPECT_TRUE(eventually(
        [&] {
            return read_file(home.home() / ".config/mimeapps.list") ==
                   "[Default Applications]\ntext/html=firefox.desktop\n";
        },
        std::chrono::seconds(20)));
}
