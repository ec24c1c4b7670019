// The shipped program folder (tavrine_ship) as a producer gets it: copied anywhere, it runs its
// start-up checks and signs in against the devstack, and is removed from the computer without a
// trace; and the release road: a release made by scripts/package, published on the fake backend,
// found, installed and restarted into.
//
// Runs inside tests/support/with-keyring: signing in stores the session in a Secret Service.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "core/json_text.h"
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

// The version config/app.json gives the shipped programs.
std::string shipped_version() {
    return json::parse(read_file(fs::path(TAVRINE_SOURCE_DIR) / "config/app.json")).at("version");
}

// A later version of the same length: the shipped one with its last digit raised.
std::string later_version(std::string version) {
    EXPECT_TRUE(!version.empty() && version.back() >= '0' && version.back() < '9') << version;
    ++version.back();
    return version;
}

// The programs of a copy of the shipped folder given another version of the same length in place
// of a second compile: their compiled-in configuration holds it as text, once.
void relabel_programs(const fs::path& folder, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    const std::string old_text = "\"version\": \"" + from + "\"";
    const std::string new_text = "\"version\": \"" + to + "\"";
    for (const char* program : {"tavrine-studio", "tavrine-dispatch"}) {
        std::fstream file(folder / program, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto at = bytes.find(old_text);
        ASSERT_NE(at, std::string::npos) << program << " holds no " << old_text;
        ASSERT_EQ(bytes.find(old_text, at + 1), std::string::npos) << program << " holds it twice";
        file.clear();
        file.seekp(static_cast<std::streamoff>(at));
        file.write(new_text.data(), static_cast<std::streamsize>(new_text.size()));
        ASSERT_TRUE(file.good()) << program;
    }
}

// What the shipped folder may hold, by name relative to it: the programs and their scripts, the
// engine kit exactly as the source has it, and the program's icon in the theme's sizes. Anything
// else (a build's leftovers, a tool, a file naming the source folder) does not belong to the
// program.
bool belongs_to_the_program(const std::string& name) {
    static const std::set<std::string> named = {
        "tavrine-studio", "tavrine-dispatch", "uv", "uninstall", "install-desktop-entry", "resources",
    };
    static const std::set<std::string> engine_kit = [] {
        const fs::path kit = fs::path(TAVRINE_SOURCE_DIR) / "resources/engine";
        std::set<std::string> names = {"resources/engine"};
        for (const auto& entry : fs::recursive_directory_iterator(kit))
            names.insert("resources/engine/" + fs::relative(entry.path(), kit).string());
        return names;
    }();
    static const std::regex icon(
        "resources/icons(/hicolor(/[0-9]+x[0-9]+(/apps(/tavrine-studio\\.png)?)?)?)?");
    return named.count(name) || engine_kit.count(name) || std::regex_match(name, icon);
}

}  // namespace

TEST(ShippedFolder, HoldsOnlyTheProgram) {
    std::size_t entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(TAVRINE_SHIP_DIR)) {
        const std::string name = fs::relative(entry.path(), TAVRINE_SHIP_DIR).string();
        EXPECT_TRUE(belongs_to_the_program(name)) << name << " does not belong in the shipped folder";
        ++entries;
    }
    EXPECT_GT(entries, 0u);
}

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

TEST(ReleaseRoad, AShippedFolderInstallsTheReleaseThatScriptsPackageMadeAndRestartsIntoIt) {
    IsolatedHome home;
    TempDir dir;
    const fs::path app = copy_of_ship(dir / "app");
    // The new release: the shipped folder with a new engine in it and its programs a version on.
    const std::string version = later_version(shipped_version());
    const fs::path next = copy_of_ship(dir / "next");
    write_file(next / "resources/engine/ENGINE_VERSION", "\"release 0.2.0\"\n");
    relabel_programs(next, shipped_version(), version);

    FakeBackend backend;
    SigningKey key = make_signing_key(dir.path(), "release");
    const std::string package_command = "TAVRINE_BACKEND_URL=" + backend.url() + " " +
                                        quoted(fs::path(TAVRINE_SOURCE_DIR) / "scripts/package") + " " +
                                        version + " --key " + quoted(key.secret_file) + " --ship " +
                                        quoted(next) + " --out " + quoted(dir / "out") +
                                        " --notes 'A new engine.' >/dev/null";
    ASSERT_EQ(std::system(package_command.c_str()), 0);

    // What it made is what the README documents.
    const std::string package = read_file(dir / ("out/tavrine-studio-" + version + ".tar.gz"));
    const std::string signature = read_file(dir / ("out/tavrine-studio-" + version + ".tar.gz.minisig"));
    const json manifest = json::parse(read_file(dir / "out/latest.json"));
    EXPECT_NE(signature.find("\ntrusted comment: tavrine-studio " + version + "\n"), std::string::npos)
        << signature;
    EXPECT_EQ(manifest["version"], version);
    const std::string release_path =
        "/storage/v1/object/public/app-releases/tavrine-studio-" + version + ".tar.gz";
    EXPECT_EQ(manifest["notes"], "A new engine.");
    EXPECT_TRUE(manifest["pub_date"].is_string());
    EXPECT_EQ(manifest["platforms"],
              (json{{platform::package_target(),
                     {{"url", backend.url() + release_path}, {"signature", base64(signature)}}}}));
    // The package holds the program and nothing else.
    const std::string list_command = "tar -tzf " +
                                     quoted(dir / ("out/tavrine-studio-" + version + ".tar.gz")) + " >" +
                                     quoted(dir / "package-names");
    ASSERT_EQ(std::system(list_command.c_str()), 0);
    const std::string names = read_file(dir / "package-names");
    std::size_t members = 0;
    for (std::size_t at = 0, end; at < names.size(); at = end + 1) {
        end = std::min(names.find('\n', at), names.size());
        std::string name = names.substr(at, end - at);
        while (!name.empty() && name.back() == '/') name.pop_back();
        EXPECT_TRUE(belongs_to_the_program(name)) << name << " does not belong in the release";
        ++members;
    }
    EXPECT_GT(members, 0u);

    backend.script("GET", manifest_path, {Reply::text(200, read_file(dir / "out/latest.json"))});
    backend.script("GET", release_path, {Reply::text(200, package)});
    DispatchClient host({"--setup"},
                        {"TAVRINE_BACKEND_URL=" + backend.url(), "TAVRINE_UPDATE_KEY=" + key.configured},
                        (app / "tavrine-dispatch").string());
    EXPECT_EQ(finished_engine_status(host).value("setup", ""), "done");
    EXPECT_EQ(host.call("check_update", json::object(), std::chrono::seconds(30))["ok"], version);
    const int install = host.send("install_update");
    // The restarted program runs its setup hook again, from the new folder: it installs the
    // release's engine. Only then is it surely the one reading the requests.
    const fs::path installed_engine =
        home.home() / ".local/share/app.tavrine-studio.studio/engine/ENGINE_VERSION";
    EXPECT_TRUE(eventually([&] { return read_file(installed_engine) == "\"release 0.2.0\"\n"; },
                           std::chrono::seconds(60)));
    EXPECT_EQ(read_file(app / "resources/engine/ENGINE_VERSION"), "\"release 0.2.0\"\n");
    json after = host.call("engine_status", json::object(), std::chrono::seconds(60));
    EXPECT_TRUE(after.contains("ok")) << after.dump();
    // The children the old program left to the new one (it is the same process) are reaped.
    const auto zombies = [&] {
        std::ifstream list("/proc/" + std::to_string(host.pid()) + "/task/" + std::to_string(host.pid()) +
                           "/children");
        std::string found;
        for (std::string child; list >> child;) {
            std::ifstream stat("/proc/" + child + "/stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto state = text.rfind(") ");
            if (state != std::string::npos && text.compare(state + 2, 1, "Z") == 0) found += child + " ";
        }
        return found;
    };
    EXPECT_TRUE(eventually([&] { return zombies().empty(); }, std::chrono::seconds(10))) << zombies();
    // The restarted program is the release's version: the same release is no update to it.
    EXPECT_EQ(host.call("check_update", json::object(), std::chrono::seconds(30))["ok"], nullptr);
    for (const auto& line : host.lines()) EXPECT_NE(line.value("id", -1), install) << line.dump();
    EXPECT_EQ(host.finish(std::chrono::seconds(30)), 0);
    EXPECT_EQ(backend.requests_to(release_path).size(), 1u);
    // The installed folder is the release's, and nothing of the old one is left beside it.
    for (const auto& entry : fs::recursive_directory_iterator(next)) {
        const fs::path relative = fs::relative(entry.path(), next);
        EXPECT_TRUE(fs::exists(app / relative)) << relative << " of the release is not installed";
    }
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("app."), std::string::npos) << entry.path();
}

// A release labelled with another version than the one compiled into its program: installed, it
// would be offered again after every restart (or never, were the label older). scripts/package
// refuses it with a sentence and makes nothing.
TEST(ReleaseRoad, ScriptsPackageRefusesALabelThatIsNotTheShippedProgramsVersion) {
    TempDir dir;
    SigningKey key = make_signing_key(dir.path(), "release");
    const std::string shipped = shipped_version();
    for (const std::string& label : {later_version(shipped), std::string("0.3.0"), std::string("0.0.9"),
                                     shipped + "-rc.1", shipped + "+build.5"}) {
        SCOPED_TRACE(label);
        const fs::path out = dir / ("out-" + label);
        const std::string command = "TAVRINE_BACKEND_URL=http://127.0.0.1:9 " +
                                    quoted(fs::path(TAVRINE_SOURCE_DIR) / "scripts/package") + " " + label +
                                    " --key " + quoted(key.secret_file) + " --ship " +
                                    quoted(TAVRINE_SHIP_DIR) + " --out " + quoted(out) + " 2>" +
                                    quoted(dir / "said");
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(read_file(dir / "said"),
                  "scripts/package: the program in " + std::string(TAVRINE_SHIP_DIR) + " is version " +
                      shipped + ", not " + label +
                      ": raise the version in config/app.json and build tavrine_ship again (or package " +
                      shipped + ")\n");
        EXPECT_FALSE(fs::exists(out)) << "nothing is made";
    }
}

// Removal from the computer, of a shipped folder at a path with blanks that was registered and
// signed in: nothing of the program is left (its folder included, once it has ended, and the
// folders it made that are left empty), and nothing it did not make is touched. A producer with
// snapshots keeps them and the data folder around them; one without loses the data folder too.
TEST(ShippedFolder, RemovedFromTheComputerItLeavesNothingOfItselfAndTouchesNothingElse) {
    for (const bool with_snapshots : {true, false}) {
        SCOPED_TRACE(with_snapshots ? "with snapshots" : "without snapshots");
        IsolatedHome home;
        TempDir dir;
        const fs::path programs = dir / "Programs with blanks";
        const fs::path app = copy_of_ship(programs / "Tavrine Studio");
        const fs::path h = home.home();
        const fs::path library = h / "Documents/Ableton/User Library";
        const fs::path data = library / "Tavrine";
        const fs::path share = h / ".local/share";

        // What was there before the program, and what the producer made with it.
        const std::vector<fs::path> theirs = {
            h / "Documents/Ableton/Projects/My Song Project/My Song.als",
            library / "Presets/Audio Effects/Warm.adv",
            library / "Remote Scripts/Another Controller/__init__.py",
            share / "applications/another.desktop",
            share / "icons/hicolor/48x48/apps/another.png",
            programs / "notes beside the program.txt",
        };
        for (const auto& file : theirs) write_file(file, "theirs");
        const fs::path snapshot = data / "snapshots/My Song/snapshot-1.als";
        if (with_snapshots) write_file(snapshot, "a snapshot of the set");
        write_file(data / "profile.json", "{}");
        write_file(h / ".config/mimeapps.list", "[Default Applications]\ntext/html=another.desktop\n");

        const std::string register_command = quoted(app / "install-desktop-entry") + " >/dev/null";
        ASSERT_EQ(std::system(register_command.c_str()), 0);
        ASSERT_TRUE(fs::exists(share / "tavrine-studio/tavrine-studio"))
            << "the path with blanks is named by a link";
        {
            Devstack devstack(dir.path());
            ASSERT_FALSE(devstack.backend_url().empty());
            DispatchClient host({"--setup"},
                                {"TAVRINE_BACKEND_URL=" + devstack.backend_url(), "TAVRINE_BACKEND_KEY=k"},
                                (app / "tavrine-dispatch").string());
            EXPECT_EQ(finished_engine_status(host).value("setup", ""), "done");
            EXPECT_EQ(host.call("sign_in", {{"email", "producer@example.com"}, {"password", "any password"}},
                                std::chrono::seconds(30)),
                      (json{{"id", 1}, {"ok", nullptr}}));
            EXPECT_TRUE(fs::exists(h / ".local/state/Tavrine Studio/logs/tavrine.log"));
            EXPECT_EQ(host.call("remove_from_computer", json::object(), std::chrono::seconds(60)),
                      (json{{"id", 2}, {"ok", nullptr}}));
            EXPECT_EQ(host.finish(std::chrono::seconds(30)), 0);
        }
        // The uninstaller works once the program has ended; the folder goes last.
        EXPECT_TRUE(eventually([&] { return !fs::exists(app); }, std::chrono::seconds(60)))
            << "the shipped folder is left";

        struct Expectation {
            fs::path path;
            bool stays;
        };
        std::vector<Expectation> table = {
            {app, false},
            {library / "Remote Scripts/Tavrine", false},
            {data / "profile.json", false},
            {data, with_snapshots},
            {share / "app.tavrine-studio.studio", false},
            {h / ".cache/app.tavrine-studio.studio", false},
            {h / ".local/state/Tavrine Studio", false},
            {share / "applications/tavrine-studio.desktop", false},
            {share / "tavrine-studio", false},
            {share / "icons/hicolor/48x48/apps/tavrine-studio.png", false},
            {share / "icons/hicolor/256x256", false},
            {share / "icons/hicolor/48x48/apps", true},
            {library / "Remote Scripts", true},
            {programs, true},
        };
        for (const auto& file : theirs) table.push_back({file, true});
        if (with_snapshots) table.push_back({snapshot, true});
        for (const auto& [path, stays] : table)
            EXPECT_EQ(fs::exists(fs::symlink_status(path)), stays)
                << path << (stays ? " is gone" : " is left");
        for (const auto& file : theirs) EXPECT_EQ(read_file(file), "theirs") << file;
        if (with_snapshots) {
            EXPECT_EQ(read_file(snapshot), "a snapshot of the set");
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(data))
                left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{"snapshots"});
        }
        EXPECT_EQ(read_file(h / ".config/mimeapps.list"),
                  "[Default Applications]\ntext/html=another.desktop\n");
    }
}
