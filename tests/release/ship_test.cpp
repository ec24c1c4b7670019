// The shipped program folder (tavrine_ship) as a producer gets it: copied anywhere, it runs its
// start-up checks and signs in against the devstack.
//
// Runs inside tests/support/with-keyring: signing in stores the session in a Secret Service.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/json_text.h"
#include "support/eventually.h"
#include "support/host/dispatch_client.h"
#include "support/temp_env.h"

using namespace tavrine;
using namespace tavrine::test;
namespace fs = std::filesystem;

namespace {

// A copy of the shipped folder at `place`, as a producer's unpacking leaves it.
fs::path copy_of_ship(const fs::path& place) {
    fs::create_directories(place.parent_path());
    fs::copy(TAVRINE_SHIP_DIR, place, fs::copy_options::recursive);
    return place;
}

std::string quoted(const fs::path& path) {
    std::string text = "'";
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The engine status once the set-up has ended ("done" or "error"), or null after a minute.
json finished_engine_status(DispatchClient& host) {
    for (;;) {
        auto status = host.next_event("engine-status", std::chrono::seconds(60));
        if (!status) return nullptr;
        const std::string setup = status->value("setup", "");
        if (setup == "done" || setup == "error") return *status;
    }
}

// build/devstack, started in the background as a developer would, stopped by SIGTERM.
class Devstack {
public:
    explicit Devstack(const fs::path& work) : started_(work / "devstack.json") {
        const fs::path pid_file = work / "devstack.pid";
        const std::string command = quoted(TAVRINE_DEVSTACK_PATH) + " --live-port 0 >" + quoted(started_) +
                                    " 2>/dev/null </dev/null & echo $! >" + quoted(pid_file);
        EXPECT_EQ(std::system(command.c_str()), 0);
        eventually([&] { return read_file(started_).find('\n') != std::string::npos; },
                   std::chrono::seconds(30));
        pid_ = std::atoi(read_file(pid_file).c_str());
        line_ = json::parse(read_file(started_), nullptr, false);
    }
    ~Devstack() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    std::string backend_url() const { return line_.value("backend_url", ""); }

private:
    fs::path started_;
    int pid_ = 0;
    json line_;
};

}  // namespace

TEST(ShippedFolder, CopiedAnywhereItPassesItsStartUpChecksAndSignsInAgainstTheDevstack) {
    IsolatedHome home;
    TempDir dir;
    const fs::path app = copy_of_ship(dir / "Programs with blanks/Tavrine Studio");
    for (const char* part : {"tavrine-studio", "tavrine-dispatch", "uv", "uninstall", "install-desktop-entry",
                             "resources/engine/ENGINE_VERSION", "resources/engine/tavrine_server.py",
                             "resources/icons/hicolor/256x256/apps/tavrine-studio.png"})
        EXPECT_TRUE(fs::exists(app / part)) << part << " is missing from the shipped folder";
    EXPECT_FALSE(fs::exists(app / "tavrine-studio.debug")) << "debug info belongs beside the folder";

    Devstack devstack(dir.path());
    ASSERT_FALSE(devstack.backend_url().empty());
    DispatchClient host({"--setup"},
                        {"TAVRINE_BACKEND_URL=" + devstack.backend_url(), "TAVRINE_BACKEND_KEY=k"},
                        (app / "tavrine-dispatch").string());
    // The engine came from the folder's resources: installed, then set up with the folder's uv.
    json status = finished_engine_status(host);
    EXPECT_EQ(status.value("setup", ""), "done") << status.dump();
    EXPECT_EQ(read_file(home.home() / ".local/share/app.tavrine-studio.studio/engine/ENGINE_VERSION"),
              read_file(app / "resources/engine/ENGINE_VERSION"));
    EXPECT_EQ(host.call("sign_in", {{"email", "producer@example.com"}, {"password", "any password"}},
                        std::chrono::seconds(30)),
              (json{{"id", 1}, {"ok", nullptr}}));
    EXPECT_EQ(host.call("has_account", json::object(), std::chrono::seconds(30)),
              (json{{"id", 2}, {"ok", true}}));
    EXPECT_EQ(host.finish(std::chrono::seconds(30)), 0);

    // Its own install-desktop-entry registers the copy, with the copy's icon.
    const std::string register_command = quoted(app / "install-desktop-entry") + " >/dev/null";
    EXPECT_EQ(std::system(register_command.c_str()), 0);
    EXPECT_NE(read_file(home.home() / ".local/share/applications/tavrine-studio.desktop")
                  .find("Icon=tavrine-studio"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(home.home() / ".local/share/icons/hicolor/48x48/apps/tavrine-studio.png"));
}
